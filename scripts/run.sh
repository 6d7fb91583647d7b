#!/bin/sh
# Installs what is missing, builds Velmora and starts it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build"
# The same build directory as scripts/test.sh; only the program is built here.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target velmora -- --quiet
exec "$build/app/velmora"
