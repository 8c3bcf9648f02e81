#!/usr/bin/env bash
# Refreshes every stored pin of the instrument's sound after a change of sound
# that is meant: the whole instrument's digest (bench/expected-digest.txt,
# checked by bench.digest) and the engine's render contract
# (tests/engine/render-contract.txt, checked by the engine tests in every
# instruction set and in the scalar build). It builds what renders them in
# ./build (or $QUILLMERE_BUILD_DIR), rewrites both files from this build's
# renders, lists the render cases whose hashes changed (so that a change that
# rides along with the intended one shows before it is committed) and runs the
# tests that hold the sound. Commit the rewritten files with the change that
# explains them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/configure.sh" quillmere-digest quillmere-bench engine_render_contract engine_tests

# Each file is rewritten only from a complete render.
fresh="$(mktemp)"
before="$(mktemp)"
changes="$(mktemp)"
trap 'rm -f "$fresh" "$before" "$changes"' EXIT

# list_changed_cases <before> <after> <file's name>: the cases (a line each:
# a hash, for the digest its peak, then the case's name) whose line differs,
# that are new or that are gone.
list_changed_cases() {
    awk -v file="$3" '
        function name(line) {
            sub(/^[^ ]+  /, "", line)
            sub(/^peak [^ ]+  /, "", line)
            return line
        }
        FNR == NR { was[name($0)] = $0; order[++count] = name($0); next }
        {
            case_name = name($0)
            if (!(case_name in was)) { print "  new:     " case_name; changed++ }
            else if (was[case_name] != $0) { print "  changed: " case_name; changed++ }
            seen[case_name] = 1
        }
        END {
            for (i = 1; i <= count; i++) {
                if (!(order[i] in seen)) { print "  gone:    " order[i]; changed++ }
            }
            if (changed) print changed " of the cases in " file " changed (above)"
            else print "no case in " file " changed"
        }
    ' "$1" "$2"
}

refresh() {
    local file="$1"
    shift
    if ! "$@" > "$fresh"; then
        echo "$* failed: $file is left as it was" >&2
        exit 1
    fi
    cp "$file" "$before" 2>/dev/null || : > "$before"
    cat "$fresh" > "$file"
    list_changed_cases "$before" "$file" "${file#"$root"/}" >> "$changes"
}

echo "Rendering the instrument's digest (about half a minute)"
refresh "$root/bench/expected-digest.txt" "$build/bench/quillmere-digest"
echo "Rendering the engine's render contract"
refresh "$root/tests/engine/render-contract.txt" "$build/tests/engine_render_contract"

echo
echo "What the refresh changed (check that every case listed is one the change meant to alter):"
cat "$changes"
echo

cd "$build"
ctest --output-on-failure --parallel 4 -R '^(bench\.(digest|smoke)|engine\.InstructionSets/RenderContract\..*)$'
