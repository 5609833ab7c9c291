#!/usr/bin/env bash
# Builds the fuzz targets of the firmware image parsers with clang and runs
# each for a short while (libFuzzer).
# Usage: tests/fuzz/run.sh [build-dir] [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-fuzz}
secs=${2:-20}
targets=(fx3_image_fuzz fx2_hex_fuzz)
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZELVIC_FUZZ=ON \
  -DZELVIC_TESTS=OFF -DZELVIC_EXAMPLES=OFF -DZELVIC_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus="$build/tests/fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t (${secs}s)"
  "$build/tests/fuzz/$t" -max_total_time="$secs" -print_final_stats=1 "$corpus" "tests/fuzz/seeds/$t"
done
