#!/usr/bin/env bash
# Sets up the machine, builds QALMIR and runs the demo game (demo/, compiled by the build into
# build/demo/). With a display the game opens in a window; without one it runs headless for ten
# seconds of game time and writes its last picture to out/demo.png and its sound to out/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release
mkdir -p out
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QALMIR_PLATFORM:-}" != headless ]; then
  exec build/bin/qalmir --screenshot out/demo.png build/demo/
fi
build/bin/qalmir --headless --fixed-step --frames 600 --screenshot out/demo.png \
  --audio-out out/demo.wav build/demo/
echo "demo: ran 600 frames headless; screenshot in out/demo.png, sound in out/demo.wav"
