#!/usr/bin/env bash
# Runs varnel-cli offline over generated snapshots and compares its outputs byte for byte with
# those of a reference build, then measures both as whole processes: the median wall time of 5
# runs pinned to one core, and the peak resident memory. Run on demand:
#   benchmarks/offline-compare.sh REFERENCE-varnel-cli [BUILD-DIR] [TABLES...]
# BUILD-DIR (default: build) holds the varnel-cli under test and benchmarks/varnel-make-snapshot;
# TABLES defaults to "1000 10000"; MAKER names another varnel-make-snapshot, CORE another core.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 REFERENCE-varnel-cli [BUILD-DIR] [TABLES...]" >&2
  exit 2
fi
reference=$(realpath "$1")
build=$(realpath "${2:-build}")
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)
candidate=$build/cli/varnel-cli
maker=${MAKER:-$build/benchmarks/varnel-make-snapshot}
core=${CORE:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs `binary` over `snapshot` into directory `out`: the JSON Lines rows, the script and the
# saved snapshot; the text rows alone; and all of them again with the generation options.
run_once() {
  local binary=$1 snapshot=$2 out=$3
  mkdir -p "$out"
  rm -f "$out"/*
  "$binary" --schema "$snapshot" --database bench --format json --script "$out/script.sql" \
    --save-schema "$out/saved.json" > "$out/rows.jsonl"
  "$binary" --schema "$snapshot" --database bench > "$out/rows.txt"
  "$binary" --schema "$snapshot" --database bench --format json --prefix usp_ --set-nocount \
    --grant public --script-form create-or-alter --script "$out/options.sql" \
    --save-schema "$out/options-saved.json" > "$out/options-rows.jsonl"
}

# Prints "median-seconds peak-MiB" over 5 pinned runs of `binary` with the given outputs.
measure() {
  local binary=$1 snapshot=$2 out=$3; shift 3
  local times=() peak=0
  for _ in 1 2 3 4 5; do
    rm -f "$out"/*
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$core" "$binary" --schema "$snapshot" \
      --database bench "$@" > "$out/stdout" 2>/dev/null
    read -r seconds kib < "$work/time"
    times+=("$seconds")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
  echo "$median $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')"
}

status=0
printf '%-7s %-9s %-8s %-28s %-28s\n' tables in_MiB out_MiB "reference s / MiB" "candidate s / MiB"
for tables in "${sizes[@]}"; do
  snapshot=$work/bench$tables.json
  "$maker" "$tables" "$snapshot"
  run_once "$reference" "$snapshot" "$work/ref"
  run_once "$candidate" "$snapshot" "$work/new"
  for file in rows.jsonl script.sql saved.json rows.txt options-rows.jsonl options.sql \
    options-saved.json; do
    if ! cmp -s "$work/ref/$file" "$work/new/$file"; then
      echo "DIFFERENT at $tables tables: $file" >&2
      cmp "$work/ref/$file" "$work/new/$file" >&2 || true
      status=1
    fi
  done
  in_mib=$(awk -v b="$(stat -c %s "$snapshot")" 'BEGIN { printf "%.1f", b / 1048576 }')
  out_mib=$(awk -v b="$(stat -c %s "$work/ref/script.sql")" 'BEGIN { printf "%.1f", b / 1048576 }')
  # The script alone, and everything at once (JSON rows, script and the saved snapshot).
  for outputs in script all; do
    if [ "$outputs" = script ]; then
      args=(--script "$work/m/script.sql")
    else
      args=(--format json --script "$work/m/script.sql" --save-schema "$work/m/saved.json")
    fi
    mkdir -p "$work/m"
    ref=$(measure "$reference" "$snapshot" "$work/m" "${args[@]}")
    new=$(measure "$candidate" "$snapshot" "$work/m" "${args[@]}")
    printf '%-7s %-9s %-8s %-28s %-28s %s\n' "$tables" "$in_mib" "$out_mib" "$ref" "$new" "$outputs"
  done
done
[ "$status" -eq 0 ] && echo "outputs identical"
exit "$status"
