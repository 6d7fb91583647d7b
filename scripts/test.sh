#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite.
# VELMORA_QT_MAJOR=6 builds and tests with Qt 6 (everything that does not need qtermwidget).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
major=${VELMORA_QT_MAJOR:-}
if [ "$major" = 6 ]; then
    "$top/scripts/install-deps.sh" --test --qt6
    build="$top/build-qt6"
else
    "$top/scripts/install-deps.sh" --test
    build="$top/build"
fi
# Configured every time (a second or so), so a build directory that scripts/run.sh made, or one
# from an older checkout, still builds the tests.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake "$build" -DBUILD_TESTING=ON >/dev/null
else
    cmake -S "$top" -B "$build" -G Ninja -DBUILD_TESTING=ON ${major:+-DVELMORA_QT_MAJOR=$major} >/dev/null
fi
cmake --build "$build" -- --quiet
cd "$build"
ctest --output-on-failure -j "$(nproc)"
