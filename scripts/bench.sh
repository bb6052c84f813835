#!/usr/bin/env bash
# Builds Quarn and prints the figures of its benchmarks: the result parser,
# the price history, then a long watch through the real browser against the
# fixture site.
#
#   scripts/bench.sh [cycles (200)] [timer scale (0.04)] [--flights=N (2000)]
#                    [--heavy] [--no-trim] [--offscreen] [-v]
#
# The footprint run takes about 5 s per cycle (17 minutes for 200). It runs
# Quarn on the window system as users do: where there is no display, on a
# virtual X server. Other Qt WebEngine programs running at the same time
# share library pages with it and lower its memory figures; the benchmark
# prints how many there were.
source "$(dirname "$0")/common.sh"

quarn_install
quarn_build
quarn_scratch_desktop

"$QUARN_BUILD/bench/parse_bench"
echo
# Painting is measured on a real X server.
xvfb-run -a -s "-screen 0 1280x1024x24" "$QUARN_BUILD/bench/history_bench"
echo
if [ -z "${DISPLAY:-}" ] && [[ " $* " != *" --offscreen "* ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$QUARN_BUILD/bench/footprint_bench" "$@"
else
  "$QUARN_BUILD/bench/footprint_bench" "$@"
fi
