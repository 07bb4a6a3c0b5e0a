#!/usr/bin/env bash
# Builds QALMIR. `scripts/build.sh` makes the Release tree in build/ (programs in build/bin/);
# `scripts/build.sh asan` makes the AddressSanitizer + UndefinedBehaviorSanitizer tree in
# build-asan/. Further arguments go to CMake (e.g. -DQALMIR_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
shift || true
case "$kind" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQALMIR_SANITIZE=ON -DQALMIR_BENCH=OFF) ;;
  *) echo "usage: scripts/build.sh [release|asan] [CMAKE_OPTIONS...]" >&2; exit 2 ;;
esac

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
cmake --build "$dir" -- -j"$(nproc)"
