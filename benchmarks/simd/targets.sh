#!/usr/bin/env bash
# Times the vector kernels once for each target of this CPU, and prints the real time of each benchmark in
# microseconds, a column for each target. Beside each family's rows stands the scalar form that its tests hold it to:
# warpFrameByScalarModel for the cell kernels, and a row ending in /scalar for each of the others.
# Usage: benchmarks/simd/targets.sh [REGEX of benchmarks] [other Google Benchmark option]...
set -euo pipefail
cd "$(dirname "$0")/../.."

filter=${1:-'convert/(nv12ToRgb888|rgb888ToNv12|yuyvToRgb888)(/scalar)?$|reduce/nv12/quarter|reduce1080pLumaTo160x90|resize/nv12/(half|720p)(/scalar)?$|max3x3/(uint8|float)(/scalar)?$|warpFrame/(nv12_1080p|gray_1080p)/|warpFrameByScalarModel'}
cmake --preset release --log-level=WARNING >/dev/null
mapfile -t programs < <(cmake --build build/release --target help | sed -n 's/^\(simd_[a-z0-9_]*_benchmarks\):.*/\1/p')
cmake --build build/release --target "${programs[@]}" >/dev/null
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for program in "${programs[@]}"; do
  target=${program#simd_}
  "build/release/bin/$program" --benchmark_filter="$filter" --benchmark_out="$results/${target%_benchmarks}.csv" \
    --benchmark_out_format=csv "${@:2}" >/dev/null 2>&1
done
# Google Benchmark's CSV: name, iterations, real_time, cpu_time, time_unit, ...
awk -F, '
  FNR == 1 { target = FILENAME; sub(/.*\//, "", target); sub(/\.csv$/, "", target); targets[++count] = target }
  $1 ~ /^"/ && $3 ~ /^[0-9.e+]+$/ {
    name = $1; gsub(/"/, "", name)
    if (!(name in seen)) { seen[name] = 1; names[++rows] = name }
    scale = $5 == "ns" ? 1e-3 : $5 == "ms" ? 1e3 : 1
    time[name, target] = $3 * scale
  }
  END {
    printf "%-40s", "microseconds"
    for (t = 1; t <= count; ++t) printf "%10s", toupper(targets[t])
    print ""
    for (r = 1; r <= rows; ++r) {
      printf "%-40s", names[r]
      for (t = 1; t <= count; ++t) printf "%10.0f", time[names[r], targets[t]]
      print ""
    }
  }' "$results"/*.csv | {
  # A scalar form sorts after the kernel that it extends.
  IFS= read -r header
  printf '%s\n' "$header"
  sort
}
