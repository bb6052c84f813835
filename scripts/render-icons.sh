#!/usr/bin/env bash
# Renders the application icon into the PNG sizes of the hicolor theme. The
# PNGs are kept in the repository, so building Quarn needs no SVG renderer;
# run this after changing data/icons/*.svg (needs librsvg2-bin).
set -euo pipefail
icons="$(cd "$(dirname "$0")/../data/icons" && pwd)"
id=net.quarn.Quarn
for size in 16 22 24 32 48 64 128 256; do
  source_svg="$icons/quarn.svg"
  # The small sizes have their own drawing with fewer, bolder strokes.
  [ "$size" -le 24 ] && source_svg="$icons/quarn-small.svg"
  mkdir -p "$icons/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$source_svg" -o "$icons/hicolor/${size}x${size}/apps/$id.png"
done
