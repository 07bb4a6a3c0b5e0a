#!/usr/bin/env bash
# Sets up the machine, builds QALMIR twice (Release, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both trees.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/build.sh release
(cd build && ctest --output-on-failure -j"$jobs")

bash scripts/build.sh asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$jobs")
