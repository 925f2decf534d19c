#!/usr/bin/env bash
# Runs the random two- and three-installation sync test over many seeds for as
# long as asked, a batch of seeds at a time, and stops at the first failing
# batch (its seeds are printed; rerun one with CORVANE_SYNC_SEEDS=<seed>).
#
#   scripts/sync_seeds.sh [--preset ci|opt] [--from N] [--batch N] SECONDS
set -uo pipefail
cd "$(dirname "$0")/.."

preset=ci
from=100
batch=10
while [ $# -gt 0 ]; do
  case $1 in
    --preset) preset=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --batch) batch=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [--preset ci|opt] [--from N] [--batch N] SECONDS" >&2
  exit 2
fi
program=$(find "build/$preset" -name 'app_core_sync_sync_random' -type f -perm -u+x 2>/dev/null | head -1)
if [ -z "$program" ]; then
  echo "build the $preset preset first (the test program app_core_sync_sync_random)" >&2
  exit 2
fi

# The sanitizer build's leak check knows the system libraries' own leaks, as
# under ctest.
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
end=$((SECONDS + $1))
seed=$from
ran=0
while [ $SECONDS -lt $end ]; do
  last=$((seed + batch - 1))
  if ! QT_QPA_PLATFORM=offscreen CORVANE_SYNC_SEEDS="$seed-$last" "$program" > "/tmp/sync_seeds_$seed.log" 2>&1; then
    grep -E "^FAIL|disappeared|Loc:" "/tmp/sync_seeds_$seed.log" | head -20
    echo "seeds $seed-$last: a failure (log: /tmp/sync_seeds_$seed.log)"
    exit 1
  fi
  ran=$((ran + batch))
  seed=$((last + 1))
done
echo "$ran seeds passed ($from-$((seed - 1))), two and three installations each, in $1 s"
