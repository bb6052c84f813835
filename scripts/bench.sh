#!/usr/bin/env bash
# Builds Quarn and prints the figures of its benchmarks: the result parser,
# the price history, the snapshot script's parts, then a long watch through
# the real browser against the fixture site, the same as one and as three
# watch programs sharing one page service, and the same loop written with
# Playwright in Debian's Chromium, measured the same way.
#
#   scripts/bench.sh [cycles (200)] [timer scale (0.1)] [--flights=N (2000)]
#                    [--heavy] [--no-trim] [--offscreen] [-v]
#
# Each footprint run takes about 12 s per cycle (40 minutes for 200; the
# watch programs' runs a little longer, for their warm-up), the peer loop as
# long. It runs Quarn on the window system as users do: where
# there is no display, on a virtual X server. Other Qt WebEngine programs
# running at the same time share library pages with it and lower its memory
# figures; the benchmark prints how many there were. A run in which any read
# found less than the whole table prints no figures and fails.
source "$(dirname "$0")/common.sh"

quarn_install chromium
command -v npm >/dev/null || quarn_install nodejs npm
quarn_build
quarn_scratch_desktop
(cd "$QUARN_ROOT/bench/playwright" && npm ci --no-audit --no-fund >/dev/null)

"$QUARN_BUILD/bench/parse_bench"
echo
# Painting is measured on a real X server.
xvfb-run -a -s "-screen 0 1280x1024x24" "$QUARN_BUILD/bench/history_bench"
echo
"$QUARN_BUILD/bench/snapshot_bench"
echo
# One watch as the window's own process, then one and three watch programs
# sharing one page service, against the same page.
footprint() {
  if [ -z "${DISPLAY:-}" ] && [[ " $* " != *" --offscreen "* ]]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$QUARN_BUILD/bench/footprint_bench" "$@"
  else
    "$QUARN_BUILD/bench/footprint_bench" "$@"
  fi
}
footprint "$@"
echo
footprint "$@" --watches=1
echo
footprint "$@" --watches=3
echo
# A watch that reads two days either side (five pages a query) beside five
# watches of one date each, at an interval that holds the five pages.
footprint "$@" --watches=1 --nearby=2 --interval=3
echo
footprint "$@" --watches=5 --interval=3
echo
# The same number of cycles, each as long as Quarn's at the same scale.
cycles=200 scale=0.1 flights=() position=0
for a in "$@"; do
  case "$a" in
    --flights=*) flights=("$a") ;;
    -*) ;;
    *) if [ $position -eq 0 ]; then cycles=$a; else scale=$a; fi; position=$((position + 1)) ;;
  esac
done
"$QUARN_BUILD/bench/peer_bench" "$cycles" "$(awk -v s="$scale" 'BEGIN { printf "%d", 120000 * s }')" "${flights[@]}"
