#!/usr/bin/env bash
# Configures and builds the Release tree in ./build (shared by the two entry
# points): the targets named as arguments, or everything.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
# Paths below the checkout hash relatively, so two checkouts share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
# The CLAP plug-in is built from the clap-juce-extensions tree named here
# (kept in the cache once given), else from the pinned sources that configure
# fetches with git (QUILLMERE_CLAP_FETCH=OFF: never); QUILLMERE_REQUIRE_CLAP=ON
# makes its absence an error.
clap_options=()
for variable in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR QUILLMERE_REQUIRE_CLAP QUILLMERE_CLAP_FETCH; do
    if [ -n "${!variable:-}" ]; then
        clap_options+=("-D$variable=${!variable}")
    fi
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${clap_options[@]}"
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" --parallel "${QUILLMERE_JOBS:-$(nproc)}" "${targets[@]}"
