#!/usr/bin/env bash
# Installs what Quarn needs, builds it and runs every test through CTest.
# Widget and browser tests run offscreen; the few that need a real window
# server run inside one Xvfb for the whole run.
source "$(dirname "$0")/common.sh"
quarn_install
quarn_build
# Nothing of the machine's desktop is read or changed by the tests.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$QUARN_BUILD" --output-on-failure -j2 --timeout 300
