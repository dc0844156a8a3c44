#!/usr/bin/env bash
# Builds the fuzz targets of the document and settings readers with clang and runs each on a copy
# of its seed corpus in the build folder, so the repository's corpus stays as it is: the document
# reader for the first argument's number of seconds (default 60), the settings reader, which has
# far less to explore, for the second's (default 20). Exits non-zero when a fuzzer finds a crash,
# a hang, a leak or an abort; the input is then in the build folder's artifacts/.
# Environment: QM_FUZZ_BUILD_DIR (default build-fuzz), QM_FUZZ_CXX (default clang++-16).
set -euo pipefail

document_seconds=${1:-60}
settings_seconds=${2:-20}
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
mkdir -p "$build/artifacts"

# fuzz NAME SECONDS: runs NAME_fuzzer on corpus/NAME with NAME.dict.
fuzz() {
  local name=$1 seconds=$2
  local corpus=$build/corpus/$name log=$build/fuzz-$name.log status=0
  mkdir -p "$corpus"
  cp "$repo"/fuzz/corpus/"$name"/* "$corpus"/
  "$build/${name}_fuzzer" "$corpus" \
    -dict="$repo/fuzz/$name.dict" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 > "$log" 2>&1 || status=$?

  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log" >&2
    echo "run-fuzz: the $name fuzzer failed (exit $status); full log in $log" >&2
    exit "$status"
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "run-fuzz: ${runs:-?} inputs in ${seconds} s, no failure (corpus $corpus)"
}

fuzz document "$document_seconds"
fuzz settings "$settings_seconds"
