#!/usr/bin/env bash
# Installs what is missing, builds the tests twice with warnings as errors (the
# sanitizer build finds memory faults, the optimised one timing faults), runs
# every test offscreen in both, fuzzes the reply decoders briefly and checks
# formatting.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
corvane_install_deps "${corvane_packages[@]}"
corvane_use_ccache

jobs=$(nproc)
for preset in ci opt; do
  echo "== Building the $preset preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in ci opt; do
  echo "== Testing the $preset preset"
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs"
done

# A short run of the fuzz targets of the RouterOS reply decoders (clang +
# libFuzzer, a build of their own in build/fuzz).
CORVANE_FUZZ_JOBS="$jobs" tests/fuzz/run_fuzz.sh 20

echo "Checking formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
echo "Formatting is clean"
