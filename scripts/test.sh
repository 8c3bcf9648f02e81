#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the whole test suite; then
# builds the engine alone with its scalar loops and runs the engine tests there.
# Both parts always run, whatever the first gave; the end prints both results
# and fails when either failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

if "$root/scripts/configure.sh"; then
    if (cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900); then
        suite="passed"
    else
        suite="FAILED (the failing tests are listed above)"
    fi
else
    suite="NOT RUN: the build failed (see above)"
fi

# Every vector loop of the engine has a scalar twin that must render the same
# bits: the engine tests (the render contract among them) run against those.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
scalar="$build/engine-scalar"
if cmake -S "$root" -B "$scalar" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DQUILLMERE_ENGINE_ONLY=ON -DQUILLMERE_FORCE_SCALAR=ON \
   && cmake --build "$scalar" --parallel "${QUILLMERE_JOBS:-$(nproc)}"; then
    if (cd "$scalar" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900); then
        scalar_check="passed"
    else
        scalar_check="FAILED (the failing tests are listed above)"
    fi
else
    scalar_check="NOT RUN: the scalar build failed (see above)"
fi

echo
echo "Test suite (ctest):  $suite"
echo "Scalar engine check: $scalar_check"
if [ "$suite" != "passed" ] || [ "$scalar_check" != "passed" ]; then
    exit 1
fi
