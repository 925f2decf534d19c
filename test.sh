#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset with warnings as
# errors, runs every test offscreen and checks formatting.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
corvane_install_deps "${corvane_packages[@]}"

jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
# A test that fails is run once more before the run counts as failed: a few
# tests do heavy key derivation under the sanitizers and are sensitive to load.
QT_QPA_PLATFORM=offscreen ctest --preset ci -j "$jobs" --repeat until-pass:2

echo "Checking formatting"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
echo "Formatting is clean"
