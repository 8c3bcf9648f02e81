#!/usr/bin/env bash
# refresh-sound-contract.sh rewrites both pins of the sound from complete
# renders only and names every render case whose line changed, is new or is
# gone, and no other. It runs here on a copy of the script whose configure,
# renderers and ctest are stand-ins that print the renders a case asks for.
set -uo pipefail

scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)"
work="$(mktemp -d /tmp/quillmere-refresh-sound.XXXXXX)"
trap 'rm -rf "$work"' EXIT

root="$work/root"
build="$work/build"
mkdir -p "$root/scripts" "$root/bench" "$root/tests/engine" "$build/bench" "$build/tests" "$work/bin"
cp "$scripts/refresh-sound-contract.sh" "$root/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' > "$root/scripts/configure.sh"
printf '#!/usr/bin/env bash\necho "ctest $*" > "%s/ctest.log"\n' "$work" > "$work/bin/ctest"
# The renderers print what the case put in STUB_DIGEST / STUB_CONTRACT, and
# fail halfway when asked.
cat > "$build/bench/quillmere-digest" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$STUB_DIGEST"
exit "${STUB_DIGEST_RC:-0}"
STUB
cat > "$build/tests/engine_render_contract" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$STUB_CONTRACT"
STUB
chmod +x "$root/scripts/configure.sh" "$work/bin/ctest" "$build/bench/quillmere-digest" "$build/tests/engine_render_contract"
export PATH="$work/bin:$PATH" QUILLMERE_BUILD_DIR="$build"

failures=0
fail() {
    echo "    FAILED: $*"
    failures=$((failures + 1))
}

digest='1111111111111111  peak 0.500000  demo 44100
2222222222222222  peak 0.600000  demo 48000
3333333333333333  peak 0.700000  demo 48000 block 64
4444444444444444  peak 0.800000  pizzicato'
contract='aaaaaaaaaaaaaaaa  bowed, wood and drift
bbbbbbbbbbbbbbbb  mellow, pizzicato'

# run <env assignments...>: refreshes from pins as above; output in $output.
run() {
    printf '%s\n' "$digest" > "$root/bench/expected-digest.txt"
    printf '%s\n' "$contract" > "$root/tests/engine/render-contract.txt"
    output="$(env "$@" bash "$root/scripts/refresh-sound-contract.sh" 2>&1)"
    status=$?
}

# expect_listed <lines that name cases, separated by newlines>: exactly these.
expect_listed() {
    local listed
    listed="$(grep -E '^  (changed|new|gone): ' <<< "$output" | sed 's/  */ /g')"
    [ "$listed" = "$1" ] || fail "listed:"$'\n'"$listed"$'\n'"expected:"$'\n'"$1"$'\n'"in:"$'\n'"$output"
}

echo "== nothing changed: says so for both files"
run STUB_DIGEST="$digest" STUB_CONTRACT="$contract"
[ "$status" -eq 0 ] || fail "exit status $status: $output"
expect_listed ""
grep -qF "no case in bench/expected-digest.txt changed" <<< "$output" || fail "no word on the digest: $output"
grep -qF "no case in tests/engine/render-contract.txt changed" <<< "$output" || fail "no word on the contract: $output"
grep -qF "bench" "$work/ctest.log" || fail "the tests that hold the sound did not run"

echo "== a hash or a peak that changed, a case that is new and one that is gone: each named, no other"
run STUB_DIGEST='1111111111111111  peak 0.500000  demo 44100
2222222222222222  peak 0.600001  demo 48000
9999999999999999  peak 0.800000  pizzicato
5555555555555555  peak 0.900000  harmonics' STUB_CONTRACT='aaaaaaaaaaaaaaaa  bowed, wood and drift
cccccccccccccccc  mellow, pizzicato'
[ "$status" -eq 0 ] || fail "exit status $status: $output"
expect_listed " changed: demo 48000
 changed: pizzicato
 new: harmonics
 gone: demo 48000 block 64
 changed: mellow, pizzicato"
grep -qx '5555555555555555  peak 0.900000  harmonics' "$root/bench/expected-digest.txt" || fail "the digest is not rewritten"

echo "== a render that fails leaves its file as it was"
run STUB_DIGEST='7777777777777777  peak 0.1  demo 44100' STUB_DIGEST_RC=1 STUB_CONTRACT="$contract"
[ "$status" -ne 0 ] || fail "a failed render passed"
[ "$(cat "$root/bench/expected-digest.txt")" = "$digest" ] || fail "the digest was rewritten from a failed render"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "every check passed"
