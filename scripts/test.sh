#!/usr/bin/env bash
# Installs what Quarn needs, builds it and runs every test through CTest.
# Widget and browser tests run offscreen; the few that need a real window
# server run inside one Xvfb for the whole run.
source "$(dirname "$0")/common.sh"
quarn_install
quarn_build
quarn_scratch_desktop
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$QUARN_BUILD" --output-on-failure -j2 --timeout 300
