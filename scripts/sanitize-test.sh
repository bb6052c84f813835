#!/usr/bin/env bash
# Builds Quarn with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the CTest suite there, the way test.sh runs it.
# Any memory error, undefined behaviour or leak fails the test that hit it.
#
#   scripts/sanitize-test.sh [extra ctest arguments...]
QUARN_BUILD="$(cd "$(dirname "$0")/.." && pwd)/build-asan"
source "$(dirname "$0")/common.sh"
quarn_install
cmake -S "$QUARN_ROOT" -B "$QUARN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON >/dev/null
cmake --build "$QUARN_BUILD" -j2

quarn_scratch_desktop

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Chromium inside Qt WebEngine frees some of its own objects through a pointer
# of the wrong size, which ASan reports as a new-delete-type-mismatch as soon
# as a browser test closes its first page, far from any Quarn code. That one
# check is off for the whole run (-Wall already flags deleting through a base
# without a virtual destructor in our code); with it off, the browser tests
# run under ASan like the others. Leaks stay on: what Qt WebEngine and
# fontconfig keep until exit is listed in lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:new_delete_type_mismatch=0:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$QUARN_ROOT/scripts/lsan.supp:print_suppressions=0"

# Tests that are not run on the X server run on Qt's offscreen platform,
# which still opens the display for OpenGL: Mesa's software driver is
# loaded, keeps a buffer, and is unloaded again before the leak check, so
# the leak can neither be told apart nor suppressed by its library's name.
# The offscreen platform is told to leave OpenGL alone instead.
export QT_QPA_OFFSCREEN_NO_GLX=1

xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$QUARN_BUILD" --output-on-failure -j2 --timeout 600 "$@"
