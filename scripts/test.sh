#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the whole test suite.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_BUILD_DIR:-$root/build}"

"$root/scripts/configure.sh"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
