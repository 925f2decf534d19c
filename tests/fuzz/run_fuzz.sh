#!/usr/bin/env bash
# Builds the fuzz targets of the RouterOS reply decoders with clang and
# libFuzzer (ASan + UBSan) in build/fuzz and runs each for the given number of
# seconds (default 60). Fails on the first finding; the input that caused it
# is kept in build/fuzz/artifacts.
#   tests/fuzz/run_fuzz.sh [seconds]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/fuzz

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${CORVANE_FUZZ_JOBS:-4}"
"$build/make_fuzz_seeds" "$build/seeds"
mkdir -p "$build/artifacts"

run() {
  local target=$1 seeds=$2 dict=$3
  # The first folder collects what the runs find and is kept between runs.
  local corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "Fuzzing $target for ${seconds}s"
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$here/$dict" -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
    "$corpus" "$build/seeds/$seeds" 2>"$build/$target.log" || {
    tail -n 60 "$build/$target.log"
    echo "$target found a failure; the input is in $build/artifacts" >&2
    return 1
  }
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::new_units_added)' "$build/$target.log" || true
}

run fuzz_api_sentence_decoder api api_sentence.dict
run fuzz_api_decoder_small_reads api api_sentence.dict
run fuzz_rest_reply_reader rest rest_reply.dict
