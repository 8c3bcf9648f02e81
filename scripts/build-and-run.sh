#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the standalone program.
# Only what a musician uses is built: the plug-ins, the standalone program and
# the offline renderer (the tests and the benchmark come with scripts/test.sh).
# It ends with the three deliverables, where they are and how to install them,
# or why one was not built and what to do.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/configure.sh" QuillmereViolin_All quillmere-render

artefacts="$build/plugins/QuillmereViolin_artefacts/Release"
program="$artefacts/Standalone/Quillmere Violin"
bundle="$artefacts/VST3/Quillmere Violin.vst3"
clap="$artefacts/CLAP/Quillmere Violin.clap"
clap_status="$build/clap-not-built.txt"

# What configure wrote about a CLAP plug-in it could not build.
clap_field() {
    sed -n "s/^$1=//p" "$clap_status" 2>/dev/null
}

echo
echo "The three deliverables:"
echo "  VST3 plug-in:       $bundle"
echo "    install it with:  mkdir -p ~/.vst3 && cp -r \"$bundle\" ~/.vst3/"
# configure's word decides: a .clap left by an earlier build may be stale.
if [ ! -f "$clap_status" ] && [ -f "$clap" ]; then
    echo "  CLAP plug-in:       $clap"
    echo "    install it with:  mkdir -p ~/.clap && cp \"$clap\" ~/.clap/"
else
    reason="$(clap_field reason)"
    remedy="$(clap_field remedy)"
    echo "  CLAP plug-in:       NOT BUILT: ${reason:-configure gave no reason (see its output above)}"
    echo "    to build it:      ${remedy:-give the clap-juce-extensions sources in QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR}"
    case "$(clap_field kind)" in
        fetch-off) example="QUILLMERE_CLAP_FETCH=ON bash scripts/build-and-run.sh" ;;
        no-git) example="sudo apt-get install git && bash scripts/build-and-run.sh" ;;
        certificate) example="sudo apt-get install ca-certificates && bash scripts/build-and-run.sh" ;;
        *) example="QUILLMERE_CLAP_JUCE_EXTENSIONS_DIR=/path/to/clap-juce-extensions bash scripts/build-and-run.sh" ;;
    esac
    echo "                      for example: $example"
fi
echo "  Standalone program: $program"
echo "    start it with:    \"$program\" (it needs no installing)"
echo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: not starting the standalone program."
    exit 0
fi

echo "Starting the standalone program."
exec "$program"
