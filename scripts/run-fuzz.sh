#!/usr/bin/env bash
# Builds the document reader's fuzz target with clang and runs it for the given number of seconds
# (default 60) on a copy of the seed corpus in the build folder, so the repository's corpus stays
# as it is. Exits non-zero when the fuzzer finds a crash, a hang, a leak or an abort; the input is
# then in the build folder's artifacts/.
# Environment: QM_FUZZ_BUILD_DIR (default build-fuzz), QM_FUZZ_CXX (default clang++-16).
set -euo pipefail

seconds=${1:-60}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${QM_FUZZ_BUILD_DIR:-$repo/build-fuzz}
cxx=${QM_FUZZ_CXX:-clang++-16}

if ! command -v "$cxx" > /dev/null; then
  echo "run-fuzz: $cxx not found; scripts/install-deps.sh installs it" >&2
  exit 1
fi

mkdir -p "$build"
if ! { cmake -S "$repo/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" &&
       cmake --build "$build" -j "$(nproc)"; } > "$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi

corpus=$build/corpus/document
mkdir -p "$corpus" "$build/artifacts"
cp "$repo"/fuzz/corpus/document/* "$corpus"/

log=$build/fuzz.log
status=0
"$build/document_fuzzer" "$corpus" \
  -dict="$repo/fuzz/document.dict" \
  -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 > "$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 80 "$log" >&2
  echo "run-fuzz: the fuzzer failed (exit $status); full log in $log" >&2
  exit "$status"
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "run-fuzz: ${runs:-?} inputs in ${seconds} s, no failure (corpus $corpus)"
