#!/usr/bin/env bash
# Installs what Quarn needs, builds it and starts it. Works on a real X
# display and under xvfb-run. Pass --demo to start the offline demo instead.
source "$(dirname "$0")/common.sh"
quarn_install
quarn_build
program="$QUARN_BUILD/quarn"
[ "${1:-}" = "--demo" ] && program="$QUARN_BUILD/quarn-demo"
exec "$program"
