#!/usr/bin/env bash
# Where the CLAP plug-in's sources come from, checked on a probe project that
# runs only plugins/ClapSources.cmake: fetched from a local repository with two
# submodules that stands in for the real one, offline, over HTTPS from a local
# server whose certificate the machine trusts or does not (and one that speaks
# no TLS), from a repository that never answers, without git, and a build
# folder configured again with other choices, where nothing that failed may
# decide.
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

echo "== a folder given: a checkout is checked against the pinned commits, a folder that is not one is taken with a note"
# checkout <folder> <commit>: a clone of the wrapper at that commit, with its submodules.
checkout() {
    git clone -q "$repository" "$1"
    git -C "$1" checkout -q --detach "$2"
    git -C "$1" submodule --quiet update --init
}
checkout "$work/given/at-the-pin" "$pinned"
checkout "$work/given/later" "$later"
checkout "$work/given/moved-headers" "$pinned"
git -C "$work/given/moved-headers/clap-libs/clap" checkout -q main
mkdir -p "$work/wrapper/vendor"
for copy in "$work/given/plain-copy" "$work/wrapper/vendor/inside-another-checkout"; do
    cp -r "$work/given/at-the-pin" "$copy"
    find "$copy" -name .git -exec rm -rf {} +
done
# folder; what configure says (in squeezed output); what it must not say
while IFS='|' read -r folder said unsaid; do
    [ -n "$folder" ] || continue
    echo "-- $folder"
    build="$work/given-$(basename "$folder")"
    configure "$build" -DQUILLMERE_CLAP_JUCE_EXTENSIONS_DIR="$folder" -DQUILLMERE_CLAP_TEST_REPOSITORY="$nowhere" \
        || fail "configure failed"
    expect_built "$build" "$folder"
    log="$(squeeze < "$build.log")"
    grep -qF "$(printf %s "$said" | squeeze)" <<< "$log" || fail "configure does not say '$said':"$'\n'"$log"
    ! grep -qF "$unsaid" <<< "$log" || fail "configure says '$unsaid':"$'\n'"$log"
done <<CASES
$work/given/at-the-pin|$work/given/at-the-pin is a git checkout at the pinned commit $pinned|does not hold the pinned
$work/given/later|does not hold the pinned sources: it is at commit $later, not at the pinned $pinned.|cannot be checked
$work/given/moved-headers|does not hold the pinned sources: its submodule clap-libs/clap is not at the commit that its checkout pins.|not at the pinned $pinned
$work/given/plain-copy|$work/given/plain-copy is not a git checkout, so its version cannot be checked|does not hold the pinned
$work/wrapper/vendor/inside-another-checkout|inside-another-checkout is not a git checkout, so its version cannot be checked|does not hold the pinned
CASES

echo "== offline: the build goes on, says that the repository cannot be reached and why; a folder given later is taken"
build="$work/offline"
configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="$nowhere" || fail "configure failed"
expect_not_built "$build" unreachable "$nowhere cannot be reached: '$nowhere' does not appear to be a git repository"
configure "$build" -DQUILLMERE_CLAP_JUCE_EXTENSIONS_DIR="$good_tree" || fail "configure failed"
expect_built "$build" "$good_tree"

echo "== over HTTPS: a certificate the machine does not trust, or no secure connection, is told apart from a host that cannot be reached"
# Local servers stand in for the real host: the repository over HTTPS with a
# certificate of their own, and over plain HTTP, which an https:// address
# cannot talk to.
for program in python3 openssl; do
    command -v "$program" > /dev/null || fail "$program is needed to serve the repository over HTTPS"
done
served="$work/served"
mkdir -p "$served"
git clone -q --bare "$work/wrapper" "$served/clap-juce-extensions.git"
git -C "$served/clap-juce-extensions.git" update-server-info
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/certificate.pem" 2> "$work/openssl.log" \
    || fail "no certificate: $(cat "$work/openssl.log")"
servers=()
# serve <port file> [<certificate> <key>]: a server that ends by itself.
serve() {
    python3 "$probe/serve-repositories.py" "$served" "$@" 2>> "$work/servers.log" &
    servers+=($!)
}
serve "$work/https-port" 600 "$work/certificate.pem" "$work/key.pem"
serve "$work/http-port" 600
trap 'kill "${servers[@]}" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do
    [ -s "$work/https-port" ] && [ -s "$work/http-port" ] && break
    sleep 0.1
done
https="https://127.0.0.1:$(cat "$work/https-port" 2>/dev/null)/clap-juce-extensions.git"
tls_mismatch="https://127.0.0.1:$(cat "$work/http-port" 2>/dev/null)/clap-juce-extensions.git"
closed="https://127.0.0.1:1/clap-juce-extensions.git"

# What each reason's remedy must say, and what no remedy but the unreachable
# one may say.
remedy_for_certificate="sudo apt-get install ca-certificates"
remedy_for_tls="find what breaks HTTPS"
remedy_for_unreachable="build again where $closed can be reached"
# case; repository; the certificate authorities git is given ("" the
# machine's own); kind; what the reason says
while IFS='|' read -r name address authorities kind said; do
    [ -n "$name" ] || continue
    echo "-- $name"
    build="$work/https-$kind-$(tr -c 'a-z' - <<< "$name")"
    if [ -n "$authorities" ]; then
        GIT_SSL_CAINFO="$authorities" configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="${!address}"
    else
        configure "$build" -DQUILLMERE_CLAP_TEST_REPOSITORY="${!address}"
    fi || fail "configure failed"
    if [ "$kind" = built ]; then
        expect_built "$build" "$(fetched "$build")"
        [ "$(git -C "$(fetched "$build")" rev-parse HEAD 2>/dev/null)" = "$pinned" ] || fail "not at the pinned commit"
        continue
    fi
    expect_not_built "$build" "$kind" "${!address} $said"
    remedy_name="remedy_for_$kind"
    grep -qF "${!remedy_name}" "$build/clap-not-built.txt" || fail "the remedy does not say '${!remedy_name}'"
    if [ "$kind" != unreachable ]; then
        ! grep -q "can.* be reached" "$build/clap-not-built.txt" \
            || fail "a server that answered is called unreachable: $(cat "$build/clap-not-built.txt")"
    fi
done <<CASES
a certificate the machine does not trust|https||certificate|answered, but its certificate could not be verified: unable to access
no certificate authorities at all|https|$work/no-authorities.crt|certificate|answered, but its certificate could not be verified: unable to access
a certificate the machine trusts|https|$work/certificate.pem|built|
a server that speaks no TLS|tls_mismatch||tls|answered, but no secure (TLS) connection could be made: unable to access
nothing listening|closed||unreachable|cannot be reached: unable to access
CASES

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
GIT_SSH_COMMAND="touch '$work/fetch-attempted'; sleep 120; :" configure "$build" -DQUILLMERE_CLAP_FETCH=OFF \
    -DQUILLMERE_CLAP_TEST_REPOSITORY=ssh://quillmere.invalid/clap.git || fail "configure failed"
[ ! -e "$work/fetch-attempted" ] || fail "configure tried to reach the repository"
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
