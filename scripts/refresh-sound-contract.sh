#!/usr/bin/env bash
# Refreshes every stored pin of the instrument's sound after a change of sound
# that is meant: the whole instrument's digest (bench/expected-digest.txt,
# checked by bench.digest) and the engine's render contract
# (tests/engine/render-contract.txt, checked by the engine tests in every
# instruction set and in the scalar build). It builds what renders them in
# ./build (or $QUILLMERE_BUILD_DIR), rewrites both files from this build's
# renders, shows what changed and runs the tests that hold the sound. Commit
# the rewritten files with the change that explains them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/configure.sh" quillmere-digest quillmere-bench engine_render_contract engine_tests

# Each file is rewritten only from a complete render.
fresh="$(mktemp)"
trap 'rm -f "$fresh"' EXIT

refresh() {
    local file="$1"
    shift
    if ! "$@" > "$fresh"; then
        echo "$* failed: $file is left as it was" >&2
        exit 1
    fi
    cat "$fresh" > "$file"
}

echo "Rendering the instrument's digest (about half a minute)"
refresh "$root/bench/expected-digest.txt" "$build/bench/quillmere-digest"
echo "Rendering the engine's render contract"
refresh "$root/tests/engine/render-contract.txt" "$build/tests/engine_render_contract"

git -C "$root" --no-pager diff --stat -- bench/expected-digest.txt tests/engine/render-contract.txt

cd "$build"
ctest --output-on-failure --parallel 4 -R '^(bench\.(digest|smoke)|engine\.InstructionSets/RenderContract\..*)$'
