#!/usr/bin/env bash
# Sets up, builds (release) and runs the self-test: indexes FOLDER and prints the sections for
# QUERY. Usage: scripts/run.sh [FOLDER] [QUERY]   (defaults: /usr/share and "readme")
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF >/dev/null
cmake --build build/release --target quarvelin
folder="${1:-/usr/share}"
query="${2:-readme}"
exec build/release/quarvelin --selftest "$query" "$folder"
