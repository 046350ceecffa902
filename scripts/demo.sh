#!/usr/bin/env bash
# Installs what is needed, builds, and runs Varnel offline over the bundled sample database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mkdir -p build/artifacts
script=build/artifacts/pubs.sql
build/cli/varnel-cli --schema examples/pubs.json --database pubs --script "$script" && status=0 || status=$?
echo
echo "The procedures' script is in $script"
exit "$status"
