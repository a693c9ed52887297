#!/usr/bin/env bash
# Reads the vector target of the library's own objects from their instructions, since no probe can be compiled among
# them, and fails on each object that has instructions of another target: on x86-64, for AVX2, an SSE instruction
# without the VEX encoding (an object compiled for SSE4, SSSE3 or the baseline) or one on AVX-512's registers; on Arm,
# for NEON, one on SVE's registers.
# Usage: library_target.sh <objdump> <target> <file that lists the objects, one a line>
set -euo pipefail

objdump=$1
target=$2
case $target in
  AVX2) foreign='^\s*[0-9a-f]+:\s+((?!v)[a-z][a-z0-9.]*\s.*%xmm|.*%zmm)' ;;
  NEON) foreign='^\s*[0-9a-f]+:\s+[a-z].*\b(z[0-9]+\.[bhsdq]|p[0-9]+/[zm])\b' ;;
  *) echo "No rule for the library's target $target." >&2; exit 2 ;;
esac

objects=0
failures=0
while read -r object; do
  ((++objects))
  found=$("$objdump" -d --no-show-raw-insn "$object" | grep -cP "$foreign" || true)
  if ((found > 0)); then
    echo "$object: $found instructions of a target other than $target" >&2
    ((++failures))
  fi
done <"$3"

((objects > 0)) || { echo "No objects listed in $3." >&2; exit 1; }
if ((failures > 0)); then
  echo "$failures of the library's $objects objects are not compiled for $target." >&2
  exit 1
fi
echo "The library's $objects objects are compiled for $target."
