#!/usr/bin/env bash
# Sets up and builds (release), then starts Quarvelin on the user's desktop when there is a
# display (DISPLAY or WAYLAND_DISPLAY set); without one it renders the panel off screen instead
# (the snapshot mode): indexes FOLDER, types QUERY and writes the picture to
# build/release/snapshot.png.
# Usage: scripts/run.sh [FOLDER] [QUERY]   (snapshot defaults: /usr/share and "readme")
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF >/dev/null
cmake --build build/release --target quarvelin
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Quarvelin: ⇧⌘Space (Shift+Ctrl+Space) opens its panel; Quit is in its status menu."
  exec build/release/quarvelin
fi
folder="${1:-/usr/share}"
query="${2:-readme}"
# The snapshot takes a place by its absolute path (a word without "/" first is the query).
folder="$(realpath -m -- "$folder")"
png="$PWD/build/release/snapshot.png"
echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): rendering the panel for \"$query\" in $folder off screen (about 6 s)."
build/release/quarvelin --snapshot "$png" "$query" "$folder"
echo "The panel's picture is $png"
