#!/usr/bin/env bash
# Configures (once) and builds CorvexPDF into build/ with Ninja. Extra arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."
# With ccache, a fresh checkout builds its unchanged sources from the cache: paths are taken
# relative to the checkout, so checkouts in other folders share it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build build "$@"
