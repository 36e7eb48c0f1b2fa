#!/usr/bin/env bash
# How much the program does at rest: starts a private Xvfb and the release build with
# --background over a generated home of FILES files (default 200,000) in a temporary folder,
# waits until its index is written, then counts the context switches of all its threads, its
# processor time and its resident memory over SECONDS seconds (default 60).
# Usage: scripts/measure-idle.sh [FILES] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
files="${1:-200000}"
seconds="${2:-60}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF >/dev/null
cmake --build build/release --target quarvelin >/dev/null
bin="$PWD/build/release/quarvelin"
work="$(mktemp -d)"
trap 'kill "${app:-0}" "${xvfb:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work"/{home,config,data,runtime,cache} && chmod 700 "$work/runtime"
python3 - "$work/home" "$files" <<'PY'
import os, sys
home, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(home, "tree", f"d{i // 10000}", f"sub{i // 200}")
    if i % 200 == 0: os.makedirs(d, exist_ok=True)
    open(os.path.join(d, f"file{i % 200}.txt"), "w").close()
PY
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 2>/dev/null)
xvfb=$!
read -r display <&3
export DISPLAY=":$display" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QVN_SUPPORT
"$bin" --background 2>"$work/err" &
app=$!
until ls "$work"/data/Quarvelin/Index/*.qvnindex >/dev/null 2>&1; do sleep 0.5; done
sleep 5
switches() { cat /proc/$app/task/*/status | awk '/ctxt_switches/{t+=$2} END{print t}'; }
cpu() { awk '{print $14+$15}' /proc/$app/stat; }
s0=$(switches); c0=$(cpu)
sleep "$seconds"
s1=$(switches); c1=$(cpu)
echo "files: $files, threads: $(ls /proc/$app/task | wc -l)"
echo "context switches: $((s1 - s0)) in $seconds s ($(awk "BEGIN{printf \"%.2f\", ($s1-$s0)/$seconds}")/s)"
echo "processor time: $(awk "BEGIN{print ($c1-$c0)/$(getconf CLK_TCK)}") s"
grep -E "VmRSS" /proc/$app/status
kill -TERM $app; wait $app || true
