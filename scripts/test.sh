#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the whole test suite; then
# builds the engine alone with its scalar loops and runs the engine tests there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/configure.sh"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900

# Every vector loop of the engine has a scalar twin that must render the same
# bits: the engine tests (the render contract among them) run against those.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
scalar="$build/engine-scalar"
cmake -S "$root" -B "$scalar" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUILLMERE_ENGINE_ONLY=ON -DQUILLMERE_FORCE_SCALAR=ON
cmake --build "$scalar" --parallel "${QUILLMERE_JOBS:-$(nproc)}"
cd "$scalar"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
