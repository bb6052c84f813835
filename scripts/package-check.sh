#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user would meet it:
# the desktop entries and the AppStream metadata validate, lintian finds no
# error, and the unpacked program starts on an X server as an ordinary user,
# shows its window, ends on request and keeps its state under the XDG state
# folder (its own folder, like /usr/bin, is not writable for that user).
source "$(dirname "$0")/common.sh"
quarn_install x11-utils
quarn_build
(cd "$QUARN_BUILD" && cpack -G DEB >/dev/null)
package="$(ls "$QUARN_BUILD"/quarn_*_amd64.deb)"
echo "== $(basename "$package")"

work="$(mktemp -d)"
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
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
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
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
