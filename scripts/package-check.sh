#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user would meet it:
# the desktop entries and the AppStream metadata validate, lintian finds no
# error, and the unpacked program starts on an X server as an ordinary user,
# shows its window, ends on request and keeps its state under the XDG state
# folder (its own folder, like /usr/bin, is not writable for that user).
# Then the package is installed for real and /usr/bin/quarn runs as root and
# as an ordinary user: a second start hands over to the running window, the
# menu entry's action opens a second watch, every watch's state lands under
# the user's state folder and nothing in /usr/bin. With no display at all,
# as root and as an ordinary user, a watch is set up from the command line
# and runs with no window until SIGTERM, a bad state ends with status 2,
# and the systemd user unit passes systemd-analyze verify. The package is
# removed again at the end.
source "$(dirname "$0")/common.sh"
quarn_install x11-utils
quarn_build
(cd "$QUARN_BUILD" && cpack -G DEB >/dev/null)
package="$(ls "$QUARN_BUILD"/quarn_*_amd64.deb)"
echo "== $(basename "$package")"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if dpkg-query -W -f='${Status}' quarn 2>/dev/null | grep -q "install ok installed"; then
  echo "quarn is installed on this machine already; the check installs and removes it, so remove it first" >&2
  exit 1
fi
work="$(mktemp -d)"
installed=""
cleanup() {
  kill ${quarn_pids:-} 2>/dev/null || true
  kill "${xvfb_pid:-}" 2>/dev/null || true
  if [ -n "$installed" ]; then $sudo dpkg -r quarn >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$package" "$work/root"

echo "== desktop-file-validate"
for entry in "$work"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry"
done
echo "== appstreamcli validate"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml
echo "== lintian"
lintian --fail-on error "$package"

echo "== the unpacked program, as an ordinary user"
home="$work/home"
mkdir -p "$home/Desktop" "$home/.config" "$home/runtime"
chmod 700 "$home/runtime"
chown -R nobody:nogroup "$home"
chmod 755 "$work"
# The X server picks a display nobody uses and says which: a number drawn
# at random may be one that another X server (xvfb-run of a test run, say)
# holds, with an authorization this check does not have.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
for _ in $(seq 50); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.1; done

setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
  QTWEBENGINE_DISABLE_SANDBOX=1 "$work/root/usr/bin/quarn" >"$work/quarn.log" 2>&1 &
quarn_pid=$!
appeared=""
for _ in $(seq 300); do
  if xwininfo -display "$display" -root -tree 2>/dev/null | grep -q "Veyo特价机票监视"; then appeared=1; break; fi
  sleep 0.1
done
if [ -z "$appeared" ]; then
  echo "the window did not appear" >&2
  cat "$work/quarn.log" >&2
  exit 1
fi
kill -TERM "$quarn_pid"
wait "$quarn_pid"
state="$home/.local/state/quarn/log.dat"
if [ ! -f "$state" ] || [ -e "$work/root/usr/bin/log.dat" ]; then
  echo "the state was not written under the XDG state folder" >&2
  exit 1
fi
desktop-file-validate "$home/Desktop/Veyo特价机票.desktop"
echo "window shown, ended on request, state in ~/.local/state/quarn/log.dat: $(head -c 40 "$state" | tr -d '\r' | head -1)"

# Windows of Quarn on the display.
quarn_windows() {
  xwininfo -display "$display" -root -tree 2>/dev/null | grep -c "Veyo特价机票监视" || true
}
wait_for_windows() {
  for _ in $(seq 300); do [ "$(quarn_windows)" -ge "$1" ] && return 0; sleep 0.1; done
  echo "$2: $(quarn_windows) of $1 windows appeared" >&2
  return 1
}

echo "== the installed package"
$sudo apt-get install -y -q --no-install-recommends "$package" >/dev/null
installed=1
after_install="$work/after-install"
touch "$after_install"
action="$(sed -n '/^\[Desktop Action new-watch\]/,/^\[/s/^Exec=//p' /usr/share/applications/net.quarn.Quarn.desktop)"
[ "$action" = "quarn --new-watch" ] || { echo "the menu entry's action runs \"$action\"" >&2; exit 1; }

# Runs /usr/bin/quarn the way the menu does, as root or as nobody, with a
# home of its own: the first watch, a second start of it, the action.
installed_watches() {
  local who="$1" home="$work/home-$1"
  local run=(env -i PATH=/usr/bin:/bin DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$home/runtime"
             QTWEBENGINE_DISABLE_SANDBOX=1)
  mkdir -p "$home/Desktop" "$home/runtime"
  chmod 700 "$home/runtime"
  if [ "$who" = nobody ]; then
    chown -R nobody:nogroup "$home"
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
  else
    run=($sudo "${run[@]}")
  fi
  local before
  before="$(quarn_windows)"
  "${run[@]}" quarn >"$work/$who-first.log" 2>&1 &
  local first=$!
  quarn_pids="$first"
  wait_for_windows $((before + 1)) "$who: the first watch" || { cat "$work/$who-first.log" >&2; return 1; }
  if ! timeout 10 "${run[@]}" quarn >"$work/$who-second.log" 2>&1; then
    echo "$who: a second start on the first watch did not end with 0" >&2
    cat "$work/$who-second.log" >&2
    return 1
  fi
  [ "$(quarn_windows)" -eq $((before + 1)) ] || { echo "$who: a second start opened a window" >&2; return 1; }
  # The desktop runs an action's Exec with the program looked up in PATH.
  "${run[@]}" $action >"$work/$who-new.log" 2>&1 &
  local new=$!
  quarn_pids="$first $new"
  wait_for_windows $((before + 2)) "$who: the new watch" || { cat "$work/$who-new.log" >&2; return 1; }
  $sudo kill -TERM "$first" "$new" 2>/dev/null || kill -TERM "$first" "$new"
  wait "$first" "$new" || true
  quarn_pids=""
  for state in "$home/.local/state/quarn/log.dat" "$home/.local/state/quarn-watch-2/log.dat"; do
    [ -f "$state" ] || { echo "$who: no $state" >&2; return 1; }
  done
  echo "$who: two watches, state in $(cd "$home/.local/state" && echo */log.dat)"
}
installed_watches root
installed_watches nobody
left="$(find /usr/bin /usr/libexec/quarn -maxdepth 1 -newer "$after_install" \
          \( -name 'log.dat*' -o -name 'history.db*' -o -name 'quarn-watch-*' -o -name 'quarn' \) -print)"
if [ -n "$left" ]; then
  echo "the installed program wrote beside itself: $left" >&2
  exit 1
fi
echo "nothing written in /usr/bin"
# A copy of the installed program alone in a folder reads prices through
# the installed page reader: a whole query against the fixture site.
copied_test="$QUARN_BUILD/tests/tst_copied_program_x11"
if [ -x "$copied_test" ]; then
  DISPLAY="$display" QTWEBENGINE_DISABLE_SANDBOX=1 \
    "$copied_test" "wholeQuery:a copy of the installed program, alone in a folder" >"$work/copied.log" 2>&1 ||
    { cat "$work/copied.log" >&2; exit 1; }
  grep -q "^PASS   : .*::wholeQuery(a copy of the installed program" "$work/copied.log" ||
    { cat "$work/copied.log" >&2; echo "the copy of the installed program was not run" >&2; exit 1; }
  echo "a copy of the installed program reads prices"
fi

echo "== the systemd user unit"
unit=/usr/lib/systemd/user/quarn-headless@.service
[ -f "$unit" ] || { echo "the package has no $unit" >&2; exit 1; }
for line in "ExecStart=/usr/bin/quarn --headless --watch %I" "Restart=on-failure"; do
  grep -qxF "$line" "$unit" || { echo "$unit has no line $line" >&2; exit 1; }
done
grep -q "^MemoryMax=" "$unit" || { echo "$unit sets no MemoryMax" >&2; exit 1; }
mkdir -p "$work/unit-runtime"
chmod 700 "$work/unit-runtime"
XDG_RUNTIME_DIR="$work/unit-runtime" systemd-analyze --user verify "$unit"
echo "$(basename "$unit") verifies"

# Runs the installed demo (its own fixture site on loopback) with no window
# and no display, as root or as nobody: a state it refuses, --set, a whole
# query, SIGTERM, --list.
headless_watch() {
  local who="$1" home="$work/headless-$1"
  local run=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QTWEBENGINE_DISABLE_SANDBOX=1)
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  if [ "$who" = nobody ]; then
    chown -R nobody:nogroup "$home"
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
  else
    run=($sudo "${run[@]}")
  fi
  local status=0
  "${run[@]}" quarn-demo --watch box --headless >"$work/$who-refused.log" 2>&1 || status=$?
  if [ "$status" -ne 2 ] || ! grep -q "quarn-demo-watch-box/log.dat" "$work/$who-refused.log"; then
    echo "$who: a watch with no state ended with $status" >&2
    cat "$work/$who-refused.log" >&2
    return 1
  fi
  "${run[@]}" quarn-demo --watch box --set from=北京 to=上海 "date=$(date -d '+7 days' +%F)" price=99999 interval=2 \
    >"$work/$who-set.log" 2>&1 || { cat "$work/$who-set.log" >&2; return 1; }
  "${run[@]}" quarn-demo --watch box --headless >"$work/$who-headless.out" 2>"$work/$who-headless.err" &
  local pid=$!
  quarn_pids="$pid"
  for _ in $(seq 1200); do grep -q "已读到航班 ¥" "$work/$who-headless.out" && break; sleep 0.1; done
  if ! grep -q "已读到航班 ¥.* 低于关注价格" "$work/$who-headless.out"; then
    echo "$who: the watch with no window read no price" >&2
    cat "$work/$who-headless.out" "$work/$who-headless.err" >&2
    return 1
  fi
  $sudo kill -TERM "$pid" 2>/dev/null || kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  quarn_pids=""
  [ "$status" -eq 0 ] || { echo "$who: SIGTERM ended the watch with $status" >&2; return 1; }
  local state="$home/.local/state/quarn-demo-watch-box/log.dat"
  grep -q "^Alarm: [0-9]" "$state" && ! grep -q "^Alarm: 99999" "$state" ||
    { echo "$who: $state does not keep the lowered watch price" >&2; return 1; }
  "${run[@]}" quarn-demo --list | grep -q "^box 北京→上海" || { echo "$who: --list lacks the watch" >&2; return 1; }
  echo "$who: $(grep "已读到航班" "$work/$who-headless.out" | head -1)"
}
echo "== with no window and no display"
headless_watch root
headless_watch nobody
# The whole query with an alert to an ntfy stand-in, through /usr/bin/quarn.
headless_test="$QUARN_BUILD/tests/tst_headless_query"
if [ -x "$headless_test" ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QTWEBENGINE_DISABLE_SANDBOX=1 \
    "$headless_test" "wholeQueryWithoutDisplay:the installed program" >"$work/headless-query.log" 2>&1 ||
    { cat "$work/headless-query.log" >&2; exit 1; }
  grep -q "^PASS   : .*::wholeQueryWithoutDisplay(the installed program)" "$work/headless-query.log" ||
    { cat "$work/headless-query.log" >&2; echo "the installed program's query with no window was not run" >&2; exit 1; }
  echo "the installed program alerts ntfy with no window"
fi

$sudo dpkg -r quarn >/dev/null
installed=""
echo "package removed"
