#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# Our own builds treat warnings as errors; a packager's build (scripts/package.sh) does not.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja -DVARNEL_WERROR=ON "$@"
cmake --build "$dir" --parallel "$(nproc)"
