#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer
# (-DQUILLMERE_SANITIZE=ON) and runs the tests there; a report fails the test
# that made it.
#
#   bash scripts/sanitize.sh                  everything, JUCE, the plug-ins and the
#                                             standalone program included, in build/sanitize
#   bash scripts/sanitize.sh --engine-only    the engine and its tests alone (no JUCE,
#                                             quick), in build/engine-sanitize
#
# The tests that need the audio-thread watch skip here: its replacement of
# malloc cannot run beside AddressSanitizer's allocator.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

engine_only=OFF
case "${1:-}" in
    "") ;;
    --engine-only) engine_only=ON ;;
    *)
        echo "usage: $0 [--engine-only]" >&2
        exit 2
        ;;
esac

"$root/scripts/install-deps.sh"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"

# Every report ends the process that made it with a failure, with the stack.
# Faults that lie in JUCE itself and cannot be mended from this tree are
# listed, with their place, in the suppressions file.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizer-suppressions.txt}"

if [ "$engine_only" = ON ]; then
    build="${QUILLMERE_SANITIZE_BUILD_DIR:-$root/build/engine-sanitize}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DQUILLMERE_ENGINE_ONLY=ON -DQUILLMERE_SANITIZE=ON
else
    build="${QUILLMERE_SANITIZE_BUILD_DIR:-$root/build/sanitize}"
    clap_options=()
    for variable in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR QUILLMERE_REQUIRE_CLAP QUILLMERE_CLAP_FETCH; do
        if [ -n "${!variable:-}" ]; then
            clap_options+=("-D$variable=${!variable}")
        fi
    done
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_SANITIZE=ON "${clap_options[@]}"
fi

cmake --build "$build" --parallel "${QUILLMERE_JOBS:-$(nproc)}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800
