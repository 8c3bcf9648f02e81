#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the standalone program.
# Only what a musician uses is built: the plug-ins, the standalone program and
# the offline renderer (the tests and the benchmark come with scripts/test.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/configure.sh" QuillmereViolin_All quillmere-render

artefacts="$build/plugins/QuillmereViolin_artefacts/Release"
program="$artefacts/Standalone/Quillmere Violin"
bundle="$artefacts/VST3/Quillmere Violin.vst3"
clap="$artefacts/CLAP/Quillmere Violin.clap"

echo
echo "VST3 bundle:        $bundle"
if [ -f "$clap" ]; then
    echo "CLAP plug-in:       $clap"
fi
echo "Standalone program: $program"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: not starting the standalone program."
    echo "Install the plug-in with: mkdir -p ~/.vst3 && cp -r \"$bundle\" ~/.vst3/"
    if [ -f "$clap" ]; then
        echo "Install the CLAP plug-in with: mkdir -p ~/.clap && cp \"$clap\" ~/.clap/"
    fi
    exit 0
fi

exec "$program"
