#!/usr/bin/env bash
# Builds the Debian packages in their own tree, as a packager would: without tests, benchmarks
# or -Werror, installed under /usr. scripts/package.sh [DIR] (default build-package); the .deb
# files end up in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
(cd "$dir" && rm -f ./*.deb && cpack -G DEB)
