#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time on a
# copy of its seed corpus:  scripts/fuzz.sh [SECONDS per target, default 60]
# Exits non-zero when a target finds a crash or a broken property; the reproducer is left in
# build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
targets=(snapshot description com_arguments connection_string)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DFUZZ=ON -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    corpus="$dir/corpus/$target"
    findings="$dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    cp -n tests/fuzz/"$target"/corpus/* "$corpus"/ || true  # keeps what earlier runs found
    echo "== fuzz_$target for ${seconds}s"
    if ! "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -dict=tests/fuzz/"$target"/"$target".dict -artifact_prefix="$findings/" \
        -print_final_stats=1 "$corpus" 2>"$dir/fuzz_$target.log"; then
        tail -n 40 "$dir/fuzz_$target.log"
        echo "fuzz_$target found a fault; reproducer in $findings/" >&2
        status=1
    else
        grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units' "$dir/fuzz_$target.log" || true
    fi
done
exit $status
