#!/usr/bin/env bash
# Sets up, builds and runs every test: the fuzz targets (clang, bounded runs), the threaded suites
# under ThreadSanitizer, then every suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# Fuzz targets: a bounded number of runs each.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVN_FUZZ=ON -DQVN_SANITIZE=ON -DQVN_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target qvn_fuzz_targets
(cd build/fuzz && ctest --output-on-failure -j "$jobs")

# The suites that run code on several threads, under ThreadSanitizer.
# Optimised a little and with line tables only: enough for the race reports, quicker to build.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_TSAN=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build build/tsan -j "$jobs" --target qvn_tsan_suites
# tests/tsan.supp leaves out what happens inside Qt's uninstrumented libraries, in the suites and
# in the program they start.
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../../tests/tsan.supp \
  ctest --output-on-failure -j "$jobs" -L tsan)

# Every suite under ASan and UBSan.
# Line tables only: the reports keep their files and lines, the build is quicker.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVN_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="-Werror" -DCMAKE_CXX_FLAGS_DEBUG="-g1" >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build/asan && ctest --output-on-failure -j "$jobs"
