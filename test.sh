#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset with warnings as
# errors, runs every test offscreen, fuzzes the reply decoders briefly and
# checks formatting.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
corvane_install_deps "${corvane_packages[@]}"
corvane_use_ccache

jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset ci -j "$jobs"

# A short run of the fuzz targets of the RouterOS reply decoders (clang +
# libFuzzer, a build of their own in build/fuzz).
CORVANE_FUZZ_JOBS="$jobs" tests/fuzz/run_fuzz.sh 20

echo "Checking formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
echo "Formatting is clean"
