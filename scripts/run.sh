#!/usr/bin/env bash
# Sets up and builds (release), then starts Quarvelin on the user's desktop when there is a
# display (DISPLAY or WAYLAND_DISPLAY set); without one it runs the self-test instead: indexes
# FOLDER and prints the sections for QUERY.
# Usage: scripts/run.sh [FOLDER] [QUERY]   (self-test defaults: /usr/share and "readme")
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF >/dev/null
cmake --build build/release --target quarvelin
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Quarvelin: ⇧⌘Space (Shift+Ctrl+Space) opens its panel; Quit is in its status menu."
  exec build/release/quarvelin
fi
echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the command-line self-test."
folder="${1:-/usr/share}"
query="${2:-readme}"
exec build/release/quarvelin --selftest "$query" "$folder"
