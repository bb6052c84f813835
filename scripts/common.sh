# Shared by the run and test scripts: install what Quarn needs on Debian 12,
# then configure and build. Sourced, not run.
set -euo pipefail

QUARN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUARN_BUILD="${QUARN_BUILD:-$QUARN_ROOT/build}"

QUARN_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-webengine-dev qt6-httpserver-dev qt6-websockets-dev qt6-charts-dev libqt6sql6-sqlite libgl-dev
  libxcb1-dev
  xvfb xauth xdotool xdg-utils desktop-file-utils dbus systemd
  fonts-noto-cjk
  dpkg-dev file appstream lintian
  qtkeychain-qt6-dev libcurl4-openssl-dev python3-aiosmtpd gnome-keyring
)

quarn_install() {
  local missing=()
  for p in "${QUARN_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

quarn_build() {
  cmake -S "$QUARN_ROOT" -B "$QUARN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$QUARN_BUILD" -j"$(nproc)"
}

# Points HOME and the XDG folders at a scratch folder removed on exit, so
# nothing of the machine's desktop is read or changed by a test run.
quarn_scratch_desktop() {
  QUARN_SCRATCH="$(mktemp -d)"
  trap 'rm -rf "$QUARN_SCRATCH"' EXIT
  export HOME="$QUARN_SCRATCH/home" XDG_CONFIG_HOME="$QUARN_SCRATCH/config" XDG_DATA_HOME="$QUARN_SCRATCH/data" \
         XDG_CACHE_HOME="$QUARN_SCRATCH/cache" XDG_RUNTIME_DIR="$QUARN_SCRATCH/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Chromium refuses to start its sandbox as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
