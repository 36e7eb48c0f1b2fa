#!/usr/bin/env bash
# The running program's speed and memory, measured from outside (bench/e2e_speed.cpp says how).
#
# Run from anywhere in the source tree:
#
#     bench/e2e_speed.sh [OPTIONS]
#
# It builds the release tree build/rel with the benchmarks (Release, QVN_BENCH=ON,
# QVN_TESTS=OFF; at most 3 jobs, or $JOBS), then runs
#
#     build/rel/bench/e2e_speed build/rel/quarvelin [OPTIONS]
#
# which starts build/rel/quarvelin in its normal mode on a private Xvfb (1280x800) with
# openbox, with HOME set to a generated tree of --entries entries (default 1,000,000; built
# once in $QVN_BENCH_TREE_DIR or $TMPDIR as bench/BenchTree.h says, a few minutes, and kept
# for later runs; the program only reads it), and XDG_CONFIG_HOME, XDG_DATA_HOME,
# XDG_CACHE_HOME and XDG_RUNTIME_DIR in a fresh folder /tmp/qvn-e2e-XXXXXX removed at the end.
# The home place's index file is written there before the start, so the program loads it.
# QVN_TRACE=1 makes the program print the timing lines the figures are set against.
#
# Options:
#   --entries N         size of the home place (default 1000000)
#   --words W1,W2       words typed, one character at a time: lower-case letters and digits
#                       (default readme1234,index12345, whose every prefix gives a different
#                       result over the generated tree; a text whose result draws nothing new
#                       shows "no frame after the delivery")
#   --positions 1,3,10  which characters of each word are measured
#   --repeat R          runs of each measurement (default 3)
#
# Needs xvfb, openbox and libxcb-xtest0-dev (scripts/install-deps.sh installs them); the X
# server's DAMAGE extension reports each drawing into the panel. The result's frame is the first
# drawing into the panel, other than the text caret's blink, after the program delivered the
# search of the typed text, whatever part of the panel shows the result (today the chip bar's
# and the footer's counts; the results list once it is there), so the figures stay comparable
# after the list is merged. Each line of the typing table also splits the time: run-wait (press
# to the search's start, less the typing delay), search, hand-over (to the main thread), paint
# (delivery to the frame) and echo (press to the typed character's drawing); a second line splits
# the paint by the program's own trace lines: deliver (the delivery's work on the main thread),
# to-frame (from its end to the frame's start), frame (painting and flushing the window) and shown
# (from the flush to the server's report of the drawing; a little below zero when the report came
# before the program wrote its line).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVN_BENCH=ON -DQVN_TESTS=OFF >/dev/null
cmake --build build/rel -j"${JOBS:-3}" --target quarvelin e2e_speed >/dev/null
exec build/rel/bench/e2e_speed build/rel/quarvelin "$@"
