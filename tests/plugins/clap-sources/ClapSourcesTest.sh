#!/usr/bin/env bash
# Where the CLAP plug-in's sources come from, checked on a probe project that
# runs only plugins/ClapSources.cmake: fetched from a local repository with two
# submodules that stands in for the real one, offline, from a repository that
# never answers, without git, and a build folder configured again with other
# choices, where nothing that failed may decide.
#
#   ClapSourcesTest.sh <cmake> <generator> <make program>
set -uo pipefail

cmake_program="$(command -v "${1:-cmake}")"
generator="${2:-Ninja}"
make_program="$(command -v "${3:-ninja}")"
probe="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if ! command -v git > /dev/null; then
    echo "git is not installed: nothing to check"
    exit 77
fi

work="$(mktemp -d /tmp/quillmere-clap-sources.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The repositories are made and fetched with settings of their own: local
# submodules need the file transport, which git refuses to submodules by default.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
git config --global user.name "Quillmere Test"
git config --global user.email "test@quillmere.invalid"
git config --global init.defaultBranch main
git config --global protocol.file.allow always
unset GIT_DIR GIT_WORK_TREE

upstream="$work/upstream"
mkdir -p "$upstream"

# commit <work tree> <message> [<file>...]: writes each file (its own path as
# content) and commits everything.
commit() {
    local tree="$1" message="$2"
    shift 2
    for file in "$@"; do
        mkdir -p "$(dirname "$tree/$file")"
        echo "$file" > "$tree/$file"
    done
    git -C "$tree" add -A
    git -C "$tree" commit -q -m "$message"
    git -C "$tree" rev-parse HEAD
}

# publish <work tree> <name>: a bare repository of it under upstream/.
publish() {
    git clone -q --bare "$1" "$upstream/$2.git"
}

git init -q "$work/clap"
clap_pinned="$(commit "$work/clap" "headers" include/clap/clap.h)"
commit "$work/clap" "later headers" include/clap/later.h > /dev/null
publish "$work/clap" clap

git init -q "$work/clap-helpers"
commit "$work/clap-helpers" "helpers" include/clap/helpers/plugin.hh > /dev/null
publish "$work/clap-helpers" clap-helpers

# The wrapper pins the older commit of the headers, and its own pinned commit
# is not its branch's last.
git init -q "$work/wrapper"
commit "$work/wrapper" "wrapper" cmake/ClapTargetHelpers.cmake > /dev/null
git -C "$work/wrapper" submodule --quiet add "$upstream/clap.git" clap-libs/clap
git -C "$work/wrapper/clap-libs/clap" checkout -q "$clap_pinned"
git -C "$work/wrapper" submodule --quiet add "$upstream/clap-helpers.git" clap-libs/clap-helpers
pinned="$(commit "$work/wrapper" "submodules")"
later="$(commit "$work/wrapper" "after the pin" after-the-pin.txt)"
publish "$work/wrapper" clap-juce-extensions
repository="$upstream/clap-juce-extensions.git"
nowhere="$work/nowhere/clap-juce-extensions.git"

failures=0
fail() {
    echo "    FAILED: $*"
    failures=$((failures + 1))
}

# configure <build> <cmake arguments...>: configures the probe, output in <build>.log.
configure() {
    local build="$1"
    shift
    "$cmake_program" -S "$probe" -B "$build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
        -DQUILLMERE_CLAP_TEST_COMMIT="$pinned" "$@" > "$build.log" 2>&1
}

# expect_built <build> <folder>: the probe settled on that folder.
expect_built() {
    local sources
    sources="$(cat "$1/sources.txt" 2>/dev/null)"
    [ "$sources" = "$2" ] || fail "sources are '$sources', expected $2; $(grep -A3 -i clap "$1.log" | head -n 6)"
    [ ! -e "$1/clap-not-built.txt" ] || fail "clap-not-built.txt is left while CLAP is built"
}

squeeze() {
    tr -s ' \n' '  '
}

# expect_not_built <build> <kind> <text the reason holds>
expect_not_built() {
    local sources status
    sources="$(cat "$1/sources.txt" 2>/dev/null)"
    [ -z "$sources" ] || fail "sources are '$sources', expected none"
    status="$(cat "$1/clap-not-built.txt" 2>/dev/null)"
    grep -qx "kind=$2" <<< "$status" || fail "expected kind $2 in: $status"
    grep -qF "$3" <<< "$(grep '^reason=' <<< "$status")" || fail "the reason does not say '$3': $status"
    grep -q '^remedy=.\+' <<< "$status" || fail "no remedy in: $status"
    # configure's output wraps its lines
    grep -qF "$(printf %s "$3" | squeeze)" <<< "$(squeeze < "$1.log")" || fail "configure's output does not say '$3'"
}

fetched() {
    echo "$1/clap-sources/clap-juce-extensions"
}

echo "== fetched by default, at the pinned commits"
build="$work/fetch"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" || fail "configure failed"
expect_built "$build" "$(fetched "$build")"
[ "$(git -C "$(fetched "$build")" rev-parse HEAD 2>/dev/null)" = "$pinned" ] || fail "not at the pinned commit"
[ ! -e "$(fetched "$build")/after-the-pin.txt" ] || fail "holds a file from after the pinned commit"
[ -f "$(fetched "$build")/clap-libs/clap-helpers/include/clap/helpers/plugin.hh" ] || fail "no clap-helpers"
[ "$(git -C "$(fetched "$build")/clap-libs/clap" rev-parse HEAD 2>/dev/null)" = "$clap_pinned" ] \
    || fail "the CLAP headers are not at the commit the wrapper pins"
[ ! -e "$(fetched "$build").partial" ] || fail "a partial tree is left"

echo "== a fetched tree is used again without the network, and fetched anew for another pin"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$nowhere" || fail "configure failed"
expect_built "$build" "$(fetched "$build")"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" -DQUILLMERE_CLAP_TEST_COMMIT="$later" \
    || fail "configure failed"
expect_built "$build" "$(fetched "$build")"
[ "$(git -C "$(fetched "$build")" rev-parse HEAD 2>/dev/null)" = "$later" ] || fail "still at the earlier pin"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" || fail "configure failed"
good_tree="$(fetched "$build")"

echo "== offline: the build goes on, says that the repository cannot be reached and why; a folder given later is taken"
build="$work/offline"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$nowhere" || fail "configure failed"
expect_not_built "$build" unreachable "$nowhere cannot be reached: '$nowhere' does not appear to be a git repository"
configure "$build" -DQUILLMERE_CLAP_JUCE_EXTENSIONS_DIR="$good_tree" || fail "configure failed"
expect_built "$build" "$good_tree"

echo "== a repository that never answers is given up after the timeout"
build="$work/silent"
started=$SECONDS
GIT_SSH_COMMAND='sleep 120; :' configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY=ssh://quillmere.invalid/clap.git \
    -DQUILLMERE_CLAP_TEST_REACH_TIMEOUT=2 || fail "configure failed"
[ $((SECONDS - started)) -lt 60 ] || fail "configure waited $((SECONDS - started)) s"
expect_not_built "$build" unreachable "ssh://quillmere.invalid/clap.git did not answer within 2 s"

echo "== without git: says that git is missing"
build="$work/no-git"
mkdir -p "$work/bin-without-git"
PATH="$work/bin-without-git" configure "$build" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
    -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" || fail "configure failed"
expect_not_built "$build" no-git "git is not installed"

echo "== a fetch that fails leaves nothing behind and says what git said"
build="$work/missing-commit"
missing=0123456789abcdef0123456789abcdef01234567
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" -DQUILLMERE_CLAP_TEST_COMMIT="$missing" \
    || fail "configure failed"
expect_not_built "$build" fetch-failed "fetching $repository at $missing failed: "
grep -q "^reason=.*$missing.*$missing" "$build/clap-not-built.txt" || fail "git's own words are missing"
[ -z "$(ls -A "$build/clap-sources" 2>/dev/null)" ] || fail "left behind: $(ls -A "$build/clap-sources")"

echo "== a folder that holds no tree is forgotten: the next configure without one fetches"
build="$work/bad-folder"
mkdir -p "$work/not-a-tree/clap-libs/clap"
configure "$build" -DQUILLMERE_CLAP_JUCE_EXTENSIONS_DIR="$work/not-a-tree" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" \
    || fail "configure failed"
expect_not_built "$build" bad-folder "($work/not-a-tree) holds no clap-juce-extensions tree"
[ ! -e "$(fetched "$build")" ] || fail "fetched although a folder was given"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" || fail "configure failed"
expect_built "$build" "$(fetched "$build")"

echo "== fetching turned off: no attempt, and says so"
build="$work/fetch-off"
started=$SECONDS
GIT_SSH_COMMAND='sleep 120; :' configure "$build" -DQUILLMERE_CLAP_FETCH=OFF \
    -DQUILLMERE_CLAP_TEST_REPOSITORY=ssh://quillmere.invalid/clap.git || fail "configure failed"
[ $((SECONDS - started)) -lt 60 ] || fail "configure waited $((SECONDS - started)) s"
expect_not_built "$build" fetch-off "fetching is turned off"

echo "== required: a configure without sources fails with the reason; a folder given later is taken"
build="$work/required"
if configure "$build" -DQUILLMERE_REQUIRE_CLAP=ON -DQUILLMERE_CLAP_TEST_REPOSITORY="$nowhere"; then
    fail "configure passed without the CLAP sources"
fi
grep -qF "required but cannot be built: $nowhere cannot be reached" <<< "$(squeeze < "$build.log")" || fail "no reason: $(tail -n 5 "$build.log")"
configure "$build" -DQUILLMERE_CLAP_JUCE_EXTENSIONS_DIR="$good_tree" || fail "configure failed with the folder"
expect_built "$build" "$good_tree"

echo "== a build folder configured while fetching had to be asked for fetches now"
build="$work/earlier-build"
cat > "$work/earlier-cache.cmake" <<'CACHE'
set(QUILLMERE_CLAP_FETCH OFF CACHE BOOL "Download clap-juce-extensions and the CLAP libraries it pins when no source tree is given")
CACHE
configure "$build" -C "$work/earlier-cache.cmake" -DQUILLMERE_CLAP_TEST_REPOSITORY="$repository" || fail "configure failed"
expect_built "$build" "$(fetched "$build")"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "every check passed"
