#!/usr/bin/env bash
# Runs the commands of README.md as written, in a fresh clone of this
# checkout's last commit, with a home folder of its own and without the CLAP
# and build variables that CI sets (the commands must work as a reader types
# them), and with nothing beside the clone: the CLAP plug-in is built as a user
# gets it, where its sources can be fetched. First the shell blocks, block by
# block, then the commands written in the text (`bash ...`, `python3 ...`, a
# program started by its path, a command after VARIABLE=value). Commands that
# start the standalone program run on a virtual display, and the program is
# closed once its window shows; commands that leave the clone's files changed
# (refreshing the reference pictures or the sound's pins) must leave them as
# committed.
#
# Not run, and named as such in the last line with the reason: scripts/test.sh,
# which CI runs itself on a clean clone; scripts/sanitize.sh, whose engine
# build CI runs itself and whose whole build takes long; the benchmark
# programs, which take a minute each and which the test suite runs
# (bench.smoke, bench.digest), but which are built and must be where the
# README says; and, where GitHub cannot be reached, the CLAP plug-in's
# commands and the commands that make its sources on a machine online (any
# other reason for a missing plug-in fails). The offline route is run with
# the tree those commands made, else with the one CI gives in
# QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR (which stands for a tree brought over).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Everything below runs on a virtual display of its own, which needs the
# packages first.
if [ -z "${QUILLMERE_README_DISPLAY:-}" ]; then
    "$root/scripts/install-deps.sh"
    exec xvfb-run -a -s "-screen 0 1920x1080x24" env QUILLMERE_README_DISPLAY=1 bash "${BASH_SOURCE[0]}" "$@"
fi

work="$(mktemp -d /tmp/quillmere-readme.XXXXXX)"
cleanup() {
    # A program left running would hold the single-instance lock.
    for window in $(xdotool search --name '^Quillmere Violin$' 2>/dev/null || true); do
        kill -TERM "$(xdotool getwindowpid "$window" 2>/dev/null)" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

git clone -q "$root" "$work/clone"

# The build cache stays the machine's, so the clone's build reuses what CI
# has just compiled.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
export HOME="$work/home"
mkdir -p "$HOME" "$work/elsewhere"
# A tree CI gives stands for one brought over from a machine online.
export README_GIVEN_CLAP_TREE="${QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR:-}"
export README_ELSEWHERE="$work/elsewhere" README_RAN="$work/ran.txt" README_SKIPPED="$work/skipped.txt"
: > "$README_RAN"
: > "$README_SKIPPED"
unset XDG_CONFIG_HOME QUILLMERE_BUILD_DIR QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR QUILLMERE_REQUIRE_CLAP QUILLMERE_CLAP_FETCH

# What the commands that need more than running them call.
cat > "$work/prelude.sh" <<'PRELUDE'
set -eo pipefail

ran() {
    printf '%s\n' "$1" >> "$README_RAN"
}

not_run() {
    echo "- not run here: $1    ($2)"
    printf '%s\t%s\n' "$1" "$2" >> "$README_SKIPPED"
}

# Runs a command that ends by starting the standalone program, waits for the
# program's window (building comes first) and closes the program.
start_and_close() {
    local line="$1" log
    log="$(mktemp)"
    echo "+ $line    (closed once its window shows)"
    bash -c "$line" > "$log" 2>&1 &
    local job=$! window=""

    for _ in $(seq 3600); do
        window="$(xdotool search --onlyvisible --name '^Quillmere Violin$' 2>/dev/null | head -n 1 || true)"
        if [ -n "$window" ] || ! kill -0 "$job" 2>/dev/null; then
            break
        fi
        sleep 1
    done

    if [ -z "$window" ]; then
        tail -n 40 "$log"
        echo "no window of the standalone program appeared"
        return 1
    fi

    kill -TERM "$(xdotool getwindowpid "$window")"
    if ! wait "$job"; then
        tail -n 40 "$log"
        echo "the command did not end cleanly"
        return 1
    fi
    sed -n '/^The three deliverables:$/,/^$/p' "$log"
    # configure's word on a given CLAP folder that is not the pinned tree
    if grep -q "does not hold the pinned sources" "$log"; then
        grep -A3 "does not hold the pinned sources" "$log"
        return 1
    fi
    ran "$line"
}

# Why the build here has no CLAP plug-in: "" when it has one, else the kind.
clap_not_built() {
    sed -n 's/^kind=//p' build/clap-not-built.txt 2>/dev/null
}

clap_reason() {
    sed -n 's/^reason=//p' build/clap-not-built.txt 2>/dev/null
}

# A command that needs the CLAP plug-in: run where it was built; skipped only
# where the build could not reach its sources.
clap_command() {
    local line="$1"
    case "$(clap_not_built)" in
        "")
            echo "+ $line"
            bash -c "$line"
            ran "$line"
            ;;
        unreachable)
            not_run "$line" "the CLAP plug-in is not built here: $(clap_reason)"
            ;;
        *)
            echo "the CLAP plug-in was not built: $(clap_reason)"
            return 1
            ;;
    esac
}

# A command that makes the CLAP sources on a machine online, run in a folder
# outside the clone; skipped where GitHub cannot be reached.
elsewhere_command() {
    local line="$1"
    if [ "$(clap_not_built)" = unreachable ]; then
        not_run "$line" "needs GitHub, which cannot be reached here: $(clap_reason)"
        return 0
    fi
    echo "+ $line    (in a folder outside the clone)"
    (cd "$README_ELSEWHERE" && bash -c "$line")
    ran "$line"
}

# The build given a clap-juce-extensions folder: the tree the commands above
# made, else one that CI gives. It must build the CLAP plug-in.
given_clap_folder_command() {
    local line="$1" tree="" example="/path/to/clap-juce-extensions"
    if [ -d "$README_ELSEWHERE/clap-juce-extensions" ]; then
        tree="$README_ELSEWHERE/clap-juce-extensions"
    elif [ -n "$README_GIVEN_CLAP_TREE" ]; then
        tree="$README_GIVEN_CLAP_TREE"
    else
        not_run "$line" "no clap-juce-extensions tree at hand: GitHub cannot be reached here and none was given"
        return 0
    fi
    if [[ "$line" != *"$example"* ]]; then
        echo "the command names no $example to stand for the folder"
        return 1
    fi
    start_and_close "${line//$example/$(printf %q "$tree")}"
    if [ -n "$(clap_not_built)" ]; then
        echo "the CLAP plug-in was not built from $tree: $(clap_reason)"
        return 1
    fi
}

# A benchmark program: built, and where the README says.
bench_program() {
    local line="$1" program
    program="${line%% *}"
    cmake --build build --target quillmere-bench quillmere-digest > /dev/null
    if [ ! -x "$program" ]; then
        echo "$program does not exist"
        return 1
    fi
    not_run "$line" "takes a minute or more; the test suite runs it as bench.smoke and bench.digest"
}

# A command that rewrites files of the clone from this build: it must give
# them back as committed.
reproduces() {
    local line="$1" changed
    shift
    echo "+ $line    (must leave $* as committed)"
    bash -c "$line"
    changed="$(git status --porcelain -- "$@")"
    if [ -n "$changed" ]; then
        echo "$line changed what is committed:"
        echo "$changed"
        return 1
    fi
    ran "$line"
}

# Refreshing the editor's reference pictures needs the editor's screen test,
# which only scripts/test.sh builds.
refresh_pictures() {
    cmake --build build --target editor_screen_tests > /dev/null
    reproduces "$1" tests/editor/reference
}
PRELUDE

# The shell blocks, one file each, and the text's inline code, one span a
# line (a span may run over a line break).
awk -v out="$work/block" -v spans="$work/spans.txt" '
    # state: 0 the text, 1 a shell block, 2 another block (the benchmark table)
    /^```/ && state == 0 { state = /^```sh[[:space:]]*$/ ? 1 : 2; if (state == 1) n++; next }
    /^```[[:space:]]*$/ { state = 0; next }
    state == 1 { print > (out "-" n ".txt"); next }
    state == 2 { next }
    { text = text " " $0 }
    END {
        count = split(text, parts, "`")
        for (i = 2; i <= count; i += 2) print parts[i] > spans
    }
' "$root/README.md"

blocks=("$work"/block-*.txt)
if [ ! -e "${blocks[0]}" ]; then
    echo "README.md holds no shell blocks"
    exit 1
fi

# The script that runs one line of the README.
handle() {
    local line="$1"
    if [[ "$line" == *"scripts/test.sh"* ]]; then
        printf 'not_run %q %q\n' "$line" "CI runs scripts/test.sh on a clean clone itself"
    elif [[ "$line" == *"scripts/sanitize.sh --engine-only"* ]]; then
        printf 'not_run %q %q\n' "$line" "CI runs it itself after this check"
    elif [[ "$line" == *"scripts/sanitize.sh"* ]]; then
        printf 'not_run %q %q\n' "$line" "compiles JUCE twice more with the sanitizers: about 45 minutes"
    elif [[ "$line" == QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR=*"scripts/build-and-run.sh"* ]]; then
        printf 'given_clap_folder_command %q\n' "$line"
    elif [[ "$line" == *"scripts/build-and-run.sh"* || "$line" == '"build/plugins/'*'/Standalone/Quillmere Violin"' ]]; then
        printf 'start_and_close %q\n' "$line"
    elif [[ "$line" == *"Quillmere Violin.clap"* ]]; then
        printf 'clap_command %q\n' "$line"
    elif [[ "$line" == "git "*"clap-juce-extensions"* ]]; then
        printf 'elsewhere_command %q\n' "$line"
    elif [[ "$line" == build/bench/* ]]; then
        printf 'bench_program %q\n' "$line"
    elif [[ "$line" == *"QUILLMERE_REFRESH_EDITOR_PICTURES=1"* ]]; then
        printf 'refresh_pictures %q\n' "$line"
    elif [[ "$line" == *"scripts/refresh-sound-contract.sh"* ]]; then
        printf 'reproduces %q bench/expected-digest.txt tests/engine/render-contract.txt\n' "$line"
    else
        printf '%s\n' "$line"
        printf 'ran %q\n' "$line"
    fi
}

# command <line>: the line without its comment, or "" when it holds none.
command_of() {
    local line="${1%%#*}"
    line="${line%"${line##*[![:space:]]}"}"
    printf '%s' "${line#"${line%%[![:space:]]*}"}"
}

# A script per block: each command line goes through handle, a here-document
# passes as it is and counts as run with the line that opens it.
declare -A in_blocks=()
for number in $(seq "${#blocks[@]}"); do
    block="$work/block-$number.txt"
    {
        echo "source $(printf '%q' "$work/prelude.sh")"
        opened="" ending=""
        while IFS= read -r line || [ -n "$line" ]; do
            if [ -n "$ending" ]; then
                printf '%s\n' "$line"
                if [ "$line" = "$ending" ]; then
                    ending=""
                    printf 'ran %q\n' "$opened"
                fi
                continue
            fi
            command="$(command_of "$line")"
            [ -n "$command" ] || continue
            in_blocks["$command"]=1
            if [[ "$command" =~ \<\<-?\'?([A-Za-z_]+)\'?$ ]]; then
                opened="$command" ending="${BASH_REMATCH[1]}"
                printf '%s\n' "$line"
            else
                handle "$command"
            fi
        done < "$block"
    } > "$work/block-$number.sh"
done

# The commands in the text: what a reader runs as written, and not already in
# a block.
{
    echo "source $(printf '%q' "$work/prelude.sh")"
    while IFS= read -r span; do
        span="$(command_of "$span")"
        if [[ "$span" =~ ^(bash\ |python3\ |\"build/|build/bench/|build/tools/|[A-Z_]+=[^[:space:]]*\ [a-z]) ]] \
           && [ -z "${in_blocks["$span"]:-}" ]; then
            in_blocks["$span"]=1
            handle "$span"
        fi
    done < "$work/spans.txt"
} > "$work/text.sh"

cd "$work/clone"
failed=()
for part in $(seq "${#blocks[@]}") text; do
    if [ "$part" = text ]; then
        name="the commands in the text"
        echo "== README: the commands written in its text"
        grep -v '^source ' "$work/text.sh" | sed 's/^/    /'
        script="$work/text.sh"
    else
        name="block $part"
        echo "== README block $part"
        sed 's/^/    /' "$work/block-$part.txt"
        script="$work/block-$part.sh"
    fi
    if ! bash "$script"; then
        echo "README $name failed"
        failed+=("$name")
    fi
done

ran_count="$(wc -l < "$README_RAN")"
# The commands not run, grouped by why, in the README's order.
skipped="$(awk -F '\t' '
    !($2 in commands) { order[++count] = $2; commands[$2] = $1; next }
    { commands[$2] = commands[$2] ", " $1 }
    END { for (i = 1; i <= count; i++) printf "%s%s (%s)", (i > 1 ? "; " : ""), commands[order[i]], order[i] }
' "$README_SKIPPED")"
echo
echo "Ran as written:"
sed 's/^/  /' "$README_RAN"
echo "Not run:"
awk -F '\t' '{ print "  " $1 "    (" $2 ")" }' "$README_SKIPPED"
skipped_count="$(wc -l < "$README_SKIPPED")"
summary="ran ${ran_count} of the README's $((ran_count + skipped_count)) commands as written (those of its shell blocks and those written in its text); not run: ${skipped:-none}"
if [ "${#failed[@]}" -ne 0 ]; then
    echo "README check FAILED in $(IFS=,; echo "${failed[*]}"); $summary"
    exit 1
fi
echo "README check passed: $summary"
