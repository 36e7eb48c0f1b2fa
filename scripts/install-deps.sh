#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Idempotent, and
# quick when everything is already there.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config git
  libicu-dev nlohmann-json3-dev
  libxcb1-dev libxcb-screensaver0-dev libxcb-xtest0-dev xvfb xauth openbox x11-xkb-utils
  libsystemd-dev dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev libqt6svg6 fonts-noto-core fonts-dejavu-core adwaita-icon-theme
  hicolor-icon-theme shared-mime-info libgl-dev qt6-qpa-plugins xdg-utils file
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
