#!/bin/sh
# Runs a test program with a fresh home of its own: run_isolated.sh HOME PROGRAM [ARGS...]
home=$1
shift
rm -rf "$home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.run"
chmod 700 "$home/.run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run"
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
unset CORVANE_CLOUD_URL CORVANE_PUBLISHABLE_KEY CORVANE_RELAY_HOST CORVANE_RELAY_PORT CORVANE_VPN_GATEWAY_URL
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec "$@"
