#!/usr/bin/env bash
# Checks that the source tree keeps its layers (README, "Layout"):
#  1. every include of a project header is written from src/ and names a layer the including
#     file's own layer may use (a layer uses only the layers below it);
#  2. only platform/ includes operating-system headers (SDL, X11, OpenGL, POSIX); codec and
#     device glue are the named exceptions;
#  3. with a build folder given, the settings and pack tools link no display or image library.
# Usage: scripts/check-layers.sh [BUILD_DIR]. Prints every violation; exit 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

# The layers each layer may use (itself included). gfx/image is the layer "image".
declare -A uses=(
  [platform]="platform"
  [core]="core platform"
  [storage]="storage core platform"
  [vm]="vm storage core platform"
  [image]="image storage core platform"
  [gfx]="gfx image vm storage core platform"
  [audio]="audio vm storage core platform"
  [services]="services gfx image audio vm storage core platform"
  [devtools]="devtools vm storage core platform"
  [app]="app devtools services audio gfx image vm storage core platform"
)

# Operating-system headers: only platform/ includes them.
os_headers='^(SDL[^/]*\.h|SDL2/.*|X11/.*|GL/.*|EGL/.*|unistd\.h|strings\.h|fcntl\.h|dirent\.h|pthread\.h|dlfcn\.h|iconv\.h|spawn\.h|poll\.h|termios\.h|pwd\.h|grp\.h|glob\.h|fnmatch\.h|libgen\.h|semaphore\.h|sched\.h|syslog\.h|wordexp\.h|sys/.*|netinet/.*|arpa/.*|linux/.*)$'
# Codec and device glue that may use its library's headers: fonts in gfx, codecs and the sound
# device in audio.
glue_files='^src/(gfx/fonts[^/]*|audio/[^/]*)$'

layer_of() {  # path under src/ -> layer name, in $REPLY (no subshell: this runs per include)
  case "$1" in
    src/gfx/image/*) REPLY=image ;;
    src/*/*) REPLY=${1#src/}; REPLY=${REPLY%%/*} ;;
    *) REPLY="" ;;
  esac
}

failures=0
fail() { echo "layers: $*"; failures=$((failures + 1)); }

while IFS= read -r file; do
  layer_of "$file"
  layer=$REPLY
  [ -n "$layer" ] || continue
  if [ -z "${uses[$layer]+set}" ]; then
    fail "$file: folder src/${layer}/ is not a layer"
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    [[ $line =~ include[[:space:]]*([<\"])([^>\"]+) ]] || continue
    include=${BASH_REMATCH[2]}
    if [ "${BASH_REMATCH[1]}" = '"' ]; then
      # A project header: written from src/, in a layer this file may use.
      layer_of "src/$include"
      target=$REPLY
      if [ ! -f "src/$include" ]; then
        fail "$file:$number: \"$include\" is not written from src/"
      elif [[ " ${uses[$layer]} " != *" $target "* ]]; then
        fail "$file:$number: $layer may not include \"$include\" ($target is not below $layer)"
      elif [ "$layer" != platform ] && [[ $include == platform/* ]] &&
           [ "$include" != platform/platform.h ] &&
           ! { [ "$layer" = app ] && [ "$include" = platform/sdl/sdl_backend.h ]; }; then
        fail "$file:$number: \"$include\" is inside the platform layer (use platform/platform.h)"
      fi
    elif [ "$layer" != platform ] && [[ $include =~ $os_headers ]] && ! [[ $file =~ $glue_files ]]; then
      fail "$file:$number: <$include> is an operating-system header; only platform/ uses those"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

# The tools that never open a window link no display or image library.
build=${1:-}
if [ -n "$build" ]; then
  for tool in qalmir-config qalmir-pack qalmir-compile; do
    binary="$build/bin/$tool"
    if [ ! -x "$binary" ]; then
      fail "$binary is missing (build first)"
      continue
    fi
    linked=$(ldd "$binary" | awk '{print $1}' | grep -iE 'sdl|png|jpeg|libGL|libX11' | tr '\n' ' ')
    [ -z "$linked" ] || fail "$tool links $linked"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "layers: $failures violation(s)"
  exit 1
fi
echo "layers: every include keeps to its layer${build:+; the tools link no display or image library}"
