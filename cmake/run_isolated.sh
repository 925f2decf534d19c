#!/bin/sh
# Runs a test program with a fresh home of its own: run_isolated.sh BASE PROGRAM [ARGS...]
# Every run gets its own folder, BASE.<pid>, so two runs of the same test (two
# ctest runs in one build folder, or a repeat loop beside a full run) never
# share or wipe each other's files. The program keeps the script's process id
# (exec), so a folder whose process is gone is a finished run's and is removed
# before the new one is made.
base=$1
shift
for old in "$base".*; do
  [ -d "$old" ] || continue
  pid=${old##*.}
  case $pid in
    '' | *[!0-9]*) continue ;;
  esac
  kill -0 "$pid" 2>/dev/null || rm -rf "$old"
done
home="$base.$$"
rm -rf "$home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.run"
chmod 700 "$home/.run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run"
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
# The program's own CTest timeout is the one limit: QtTest's five-minute watchdog
# per function would cut a heavy function short on a loaded machine first.
export QTEST_FUNCTION_TIMEOUT=86400000
unset CORVANE_CLOUD_URL CORVANE_PUBLISHABLE_KEY CORVANE_RELAY_HOST CORVANE_RELAY_PORT CORVANE_VPN_GATEWAY_URL
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec "$@"
