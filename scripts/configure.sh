#!/usr/bin/env bash
# Configures and builds the Release tree in ./build (shared by the two entry points).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
# Paths below the checkout hash relatively, so two checkouts share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "${QUILLMERE_JOBS:-$(nproc)}"
