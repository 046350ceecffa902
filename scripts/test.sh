#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: once in a plain build and once
# with AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz target for a minute;
# then builds the Debian packages, installs them with apt, runs the installed programs and removes
# the packages (scripts/test-packages.sh), both as scripts/package.sh makes them and as plain cpack
# makes them from the build tree; last, proves the install step in a fresh minimal Debian 12 root
# (scripts/test-fresh-root.sh; VARNEL_FRESH_ROOT=skip leaves it out, as that step does itself).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
run_suite() {
    local dir=$1
    shift
    scripts/build.sh "$dir" "$@"
    ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)"
}

# A throwaway PostgreSQL cluster on 127.0.0.1 gives the ODBC layer a real driver and server.
if [ -x scripts/test-postgres.sh ]; then
    eval "$(scripts/test-postgres.sh start)"
    trap 'scripts/test-postgres.sh stop' EXIT
fi

# The plain build is the optimised one that users and packagers build, with warnings as errors:
# some of GCC's warnings appear only there.
run_suite build -DCMAKE_BUILD_TYPE=Release
run_suite build-asan -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF
scripts/fuzz.sh 60
scripts/test-packages.sh build-package
scripts/test-packages.sh --tree build
if [ "${VARNEL_FRESH_ROOT:-}" != skip ]; then
    scripts/test-fresh-root.sh
fi
