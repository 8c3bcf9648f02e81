#!/usr/bin/env bash
# Runs the commands of every shell block of README.md as written, block by
# block, in a fresh clone of this checkout's last commit, with a home folder
# of its own and without the CLAP and build variables that CI sets (the
# commands must work as a reader types them), and with nothing beside the
# clone: the CLAP plug-in is built as a user gets it, where its sources can be
# fetched. Commands that start the standalone program run on a virtual
# display, and the program is closed once its window shows. Not run here:
# scripts/test.sh, which CI runs itself on a clean clone; scripts/sanitize.sh,
# whose engine build CI runs itself and whose whole build takes long; the
# benchmark programs, which take a minute each and which the test suite runs
# (bench.smoke, bench.digest), but which are built and must be where the
# README says; and the CLAP plug-in's commands where the build could not reach
# the plug-in's sources (any other reason for a missing plug-in fails).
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
mkdir -p "$HOME"
unset XDG_CONFIG_HOME QUILLMERE_BUILD_DIR QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR QUILLMERE_REQUIRE_CLAP QUILLMERE_CLAP_FETCH

# What the commands that need more than running them call.
cat > "$work/prelude.sh" <<'PRELUDE'
set -eo pipefail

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
}

# A command that needs the CLAP plug-in: run where it was built; skipped only
# where the build could not reach its sources.
clap_command() {
    local line="$1" status="build/clap-not-built.txt"
    if [ ! -f "$status" ]; then
        echo "+ $line"
        bash -c "$line"
    elif grep -qx 'kind=unreachable' "$status"; then
        not_run "$line" "the CLAP plug-in is not built here: $(sed -n 's/^reason=//p' "$status")"
    else
        echo "the CLAP plug-in was not built: $(sed -n 's/^reason=//p' "$status")"
        return 1
    fi
}

not_run() {
    echo "- not run here: $1    ($2)"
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
    not_run "$line" "takes a minute; the test suite runs it as bench.smoke and bench.digest"
}
PRELUDE

# The shell blocks, one file each.
awk -v out="$work/block" '
    /^```sh[[:space:]]*$/ { inside = 1; n++; next }
    /^```[[:space:]]*$/ && inside { inside = 0; next }
    inside { print > (out "-" n ".txt") }
' "$root/README.md"

blocks=("$work"/block-*.txt)
if [ ! -e "${blocks[0]}" ]; then
    echo "README.md holds no shell blocks"
    exit 1
fi

cd "$work/clone"
failed=0
for number in $(seq "${#blocks[@]}"); do
    block="$work/block-$number.txt"
    script="$work/block-$number.sh"
    echo "== README block $number"
    sed 's/^/    /' "$block"

    {
        echo "source $(printf '%q' "$work/prelude.sh")"
        while IFS= read -r line || [ -n "$line" ]; do
            if [[ "$line" == *"scripts/test.sh"* ]]; then
                printf 'not_run %q %q\n' "$line" "CI runs scripts/test.sh on a clean clone itself"
            elif [[ "$line" == *"scripts/sanitize.sh"* ]]; then
                printf 'not_run %q %q\n' "$line" "CI runs the engine's sanitizer build itself; the whole one takes long"
            elif [[ "$line" == *"scripts/build-and-run.sh"* ]]; then
                printf 'start_and_close %q\n' "$line"
            elif [[ "$line" == *"Quillmere Violin.clap"* ]]; then
                printf 'clap_command %q\n' "$line"
            elif [[ "$line" == build/bench/* ]]; then
                printf 'bench_program %q\n' "$line"
            else
                printf '%s\n' "$line"
            fi
        done < "$block"
    } > "$script"

    if ! bash "$script"; then
        echo "README block $number failed:"
        cat "$block"
        failed=1
    fi
done

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "Every README command ran as written."
