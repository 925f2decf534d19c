#!/usr/bin/env bash
# Runs the test suite N times and prints how often each test failed.
#
#   scripts/repeat_tests.sh [--preset ci|opt] [--load] N [ctest args...]
#
# --preset  the build to test (default ci: the sanitizer build; opt is the
#           optimised one). Build it first.
# --load    keeps a second run of the whole suite going beside the counted
#           runs, in the same build folder, so the counted runs see a loaded
#           machine (each test run has a home folder of its own).
# Extra arguments go to every counted ctest run (-R, -j, ...). Exits non-zero
# when any counted run had a failure.
set -uo pipefail
cd "$(dirname "$0")/.."

preset=ci
load=0
while [ $# -gt 0 ]; do
  case $1 in
    --preset) preset=$2; shift 2 ;;
    --load) load=1; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [--preset ci|opt] [--load] N [ctest args...]" >&2
  exit 2
fi
runs=$1
shift
jobs=$(nproc)
logs=$(mktemp -d)
trap 'stop_load; rm -rf "$logs"' EXIT

load_pid=
start_load() {
  (
    while :; do
      QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs" >/dev/null 2>&1
    done
  ) &
  load_pid=$!
}
stop_load() {
  if [ -n "$load_pid" ]; then
    pkill -TERM -P "$load_pid" 2>/dev/null
    kill -TERM "$load_pid" 2>/dev/null
    { wait "$load_pid"; } 2>/dev/null
    load_pid=
  fi
}

[ "$load" = 1 ] && start_load

declare -A failures=()
failed_runs=0
for ((i = 1; i <= runs; i++)); do
  log="$logs/run$i.log"
  start=$(date +%s)
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs" "$@" >"$log" 2>&1
  status=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
  echo "run $i/$runs: ${summary:-no summary (ctest exit $status)} in $(($(date +%s) - start)) s"
  # ctest lists failures as "  12 - name (Failed)" under "The following tests FAILED:".
  while read -r name; do
    failures[$name]=$((${failures[$name]:-0} + 1))
  done < <(sed -n '/The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \(.*/\1/p')
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    cp "$log" "build/repeat-run$i-$preset.log" 2>/dev/null && echo "  log kept in build/repeat-run$i-$preset.log"
  fi
done

stop_load
echo
if [ ${#failures[@]} -eq 0 ]; then
  echo "$runs of $runs runs passed ($preset$([ "$load" = 1 ] && echo ', under load'))"
  exit "$((failed_runs > 0))"
fi
echo "failures per test over $runs runs ($preset$([ "$load" = 1 ] && echo ', under load')):"
for name in "${!failures[@]}"; do
  printf '%4d  %s\n' "${failures[$name]}" "$name"
done | sort -rn
exit 1
