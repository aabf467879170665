#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a fixed number of iterations.
#   scripts/fuzz.sh [build-folder] [runs]     e.g. scripts/fuzz.sh build-fuzz 1000000
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
runs=${2:-20000}
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "fuzz: $name ($runs runs)"
  "$target" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=0 "$corpus" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} 2>&1 | tail -n 2
done
