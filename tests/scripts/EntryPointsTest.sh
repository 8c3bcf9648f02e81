#!/usr/bin/env bash
# The README's two commands around the build: test.sh runs the suite and the
# scalar engine check whatever either gives and fails at the end when one
# failed; build-and-run.sh ends with the three deliverables, or why one is
# missing and what to do. Both run here on a copy of the scripts whose
# configure, cmake and ctest are stand-ins that log their calls and give the
# results a case asks for.
set -uo pipefail

scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)"
work="$(mktemp -d /tmp/quillmere-entry-points.XXXXXX)"
trap 'rm -rf "$work"' EXIT

root="$work/root"
build="$work/build"
mkdir -p "$root/scripts" "$work/bin"
cp "$scripts/test.sh" "$scripts/build-and-run.sh" "$root/scripts/"

# configure.sh: logs, makes the artefacts a case lists (separated by colons)
# and the note on a CLAP plug-in not built, and fails when asked.
cat > "$root/scripts/configure.sh" <<'STUB'
#!/usr/bin/env bash
echo "configure $*" >> "$STUB_LOG"
artefacts="$QUILLMERE_BUILD_DIR/plugins/QuillmereViolin_artefacts/Release"
IFS=: read -ra files <<< "${STUB_ARTEFACTS:-}"
for file in "${files[@]}"; do
    mkdir -p "$(dirname "$artefacts/$file")"
    touch "$artefacts/$file"
done
if [ -n "${STUB_CLAP_STATUS:-}" ]; then
    printf '%s\n' "$STUB_CLAP_STATUS" > "$QUILLMERE_BUILD_DIR/clap-not-built.txt"
fi
exit "${STUB_CONFIGURE_RC:-0}"
STUB
# ctest: logs the folder it runs in; the scalar folder has results of its own.
cat > "$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
if [[ "$PWD" == */engine-scalar ]]; then
    echo "ctest scalar" >> "$STUB_LOG"
    exit "${STUB_SCALAR_RC:-0}"
fi
echo "ctest suite" >> "$STUB_LOG"
exit "${STUB_SUITE_RC:-0}"
STUB
# cmake: logs, makes the build folder it is given, and fails when asked.
cat > "$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >> "$STUB_LOG"
while [ $# -gt 1 ]; do
    [ "$1" = -B ] && mkdir -p "$2"
    shift
done
exit "${STUB_SCALAR_BUILD_RC:-0}"
STUB
chmod +x "$root/scripts/configure.sh" "$work/bin/ctest" "$work/bin/cmake"

export PATH="$work/bin:$PATH" QUILLMERE_BUILD_DIR="$build" STUB_LOG="$work/calls.log"
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() {
    echo "    FAILED: $*"
    failures=$((failures + 1))
}

# run <script> <env assignments...>: runs a script in a fresh build folder;
# its output in $output, its exit status in $status, the stand-ins' calls in $calls.
run() {
    local script="$1"
    shift
    rm -rf "$build" "$STUB_LOG"
    mkdir -p "$build"
    output="$(env "$@" bash "$root/scripts/$script" 2>&1)"
    status=$?
    calls="$(cat "$STUB_LOG" 2>/dev/null)"
}

expect_output() {
    grep -qF -- "$1" <<< "$output" || fail "the output does not say '$1':"$'\n'"$output"
}

echo "== test.sh: both parts run, both results are printed, and either failing fails the run"
# suite, scalar tests, scalar build, configure exit codes; the two result lines; exit status
while IFS='|' read -r suite_rc scalar_rc scalar_build_rc configure_rc suite_line scalar_line expected_status; do
    [ -n "$suite_rc" ] || continue
    echo "-- suite $suite_rc, scalar $scalar_rc, scalar build $scalar_build_rc, configure $configure_rc"
    run test.sh STUB_SUITE_RC="$suite_rc" STUB_SCALAR_RC="$scalar_rc" \
        STUB_SCALAR_BUILD_RC="$scalar_build_rc" STUB_CONFIGURE_RC="$configure_rc"
    [ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
    expect_output "Test suite (ctest):  $suite_line"
    expect_output "Scalar engine check: $scalar_line"
    if [ "$scalar_build_rc" -eq 0 ]; then
        grep -qx "ctest scalar" <<< "$calls" || fail "the scalar check did not run: $calls"
    fi
    if [ "$configure_rc" -ne 0 ]; then
        ! grep -qx "ctest suite" <<< "$calls" || fail "the suite ran after a failed build"
    fi
    [[ "$(tail -n 2 <<< "$output" | head -n 1)" == "Test suite (ctest):  $suite_line"* ]] \
        || fail "the results are not the last lines:"$'\n'"$output"
done <<'CASES'
0|0|0|0|passed|passed|0
8|0|0|0|FAILED|passed|1
0|8|0|0|passed|FAILED|1
8|8|0|0|FAILED|FAILED|1
0|0|1|0|passed|NOT RUN: the scalar build failed|1
0|0|0|1|NOT RUN: the build failed|passed|1
CASES

release="plugins/QuillmereViolin_artefacts/Release"
vst3="$build/$release/VST3/Quillmere Violin.vst3"
clap="$build/$release/CLAP/Quillmere Violin.clap"
program="$build/$release/Standalone/Quillmere Violin"
all_three="VST3/Quillmere Violin.vst3:CLAP/Quillmere Violin.clap:Standalone/Quillmere Violin"
without_clap="VST3/Quillmere Violin.vst3:Standalone/Quillmere Violin"

echo "== build-and-run.sh: the three deliverables with their paths and install commands"
run build-and-run.sh STUB_ARTEFACTS="$all_three"
[ "$status" -eq 0 ] || fail "exit status $status"
expect_output "VST3 plug-in:       $vst3"
expect_output "mkdir -p ~/.vst3 && cp -r \"$vst3\" ~/.vst3/"
expect_output "CLAP plug-in:       $clap"
expect_output "mkdir -p ~/.clap && cp \"$clap\" ~/.clap/"
expect_output "Standalone program: $program"
expect_output "No display found: not starting the standalone program."
! grep -q "NOT BUILT" <<< "$output" || fail "a deliverable is called missing:"$'\n'"$output"

echo "== build-and-run.sh: a CLAP plug-in that configure did not build, with the reason and what to do"
# kind; the command the summary gives as an example
while IFS='|' read -r kind example; do
    [ -n "$kind" ] || continue
    # The second round has a .clap left by an earlier build, which must not
    # count as built.
    for artefacts in "$without_clap" "$all_three"; do
        echo "-- $kind, made: $artefacts"
        run build-and-run.sh STUB_ARTEFACTS="$artefacts" STUB_CLAP_STATUS="kind=$kind
reason=the reason for $kind
remedy=what to do about $kind"
        [ "$status" -eq 0 ] || fail "exit status $status"
        expect_output "CLAP plug-in:       NOT BUILT: the reason for $kind"
        expect_output "to build it:      what to do about $kind"
        expect_output "for example: $example"
        expect_output "VST3 plug-in:       $vst3"
        expect_output "Standalone program: $program"
        ! grep -qF "cp \"$clap\"" <<< "$output" || fail "an install command for a CLAP plug-in not built"
    done
done <<'CASES'
unreachable|QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR=/path/to/clap-juce-extensions bash scripts/build-and-run.sh
fetch-failed|QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR=/path/to/clap-juce-extensions bash scripts/build-and-run.sh
bad-folder|QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR=/path/to/clap-juce-extensions bash scripts/build-and-run.sh
no-git|sudo apt-get install git && bash scripts/build-and-run.sh
certificate|sudo apt-get install ca-certificates && bash scripts/build-and-run.sh
tls|QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR=/path/to/clap-juce-extensions bash scripts/build-and-run.sh
fetch-off|QUILLMERE_CLAP_FETCH=ON bash scripts/build-and-run.sh
CASES

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "every check passed"
