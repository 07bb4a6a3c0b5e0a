#!/usr/bin/env bash
# Sets up the machine, builds QALMIR twice (Release, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), checks the layers, runs every test in both trees, then runs the
# fuzz targets for a fixed number of inputs from fixed seeds. Under CI=true warnings are errors
# and a missing test tool (xvfb-run, xdotool, clang) fails the run instead of skipping its part.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
werror=()
[ "${CI:-}" = true ] && werror=(-DQALMIR_WERROR=ON)

bash scripts/build.sh release "${werror[@]}"
bash scripts/check-layers.sh build
(cd build && ctest --output-on-failure -j"$jobs")

bash scripts/build.sh asan "${werror[@]}"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd build-asan && ctest --output-on-failure -j"$jobs"
)

# The fuzz targets: each for about a minute of inputs, the same inputs every run (seed 1).
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  bash fuzz/run_fuzz.sh . build/fuzz-clang 60 1
elif [ "${CI:-}" = true ]; then
  echo "test.sh: clang is missing; the fuzz step cannot run" >&2
  exit 1
else
  echo "test.sh: clang not found; the fuzz step is skipped" >&2
fi
