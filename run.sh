#!/usr/bin/env bash
# Installs what is missing, builds the release preset, starts the local
# testbed (simulated routers, relay and cloud) and the application pointed at it.
# Arguments go to the testbed, e.g. ./run.sh --users 10000; the simulated
# routers have customers (six a minute each unless --customers-per-minute says).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then extra=(xvfb xauth); fi
corvane_install_deps "${corvane_packages[@]}" "${extra[@]}"
corvane_use_ccache

cmake --preset release
cmake --build --preset release -j "$(nproc)"

bin=build/release/bin
log=$(mktemp -t corvane-testbed.XXXXXX)
"$bin/corvane-testbed" --customers-per-minute 6 "$@" >"$log" 2>&1 &
testbed=$!
follow=
trap 'kill $testbed $follow 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 1 100); do
  grep -q '^ready' "$log" && break
  kill -0 $testbed 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
grep -v '^ready' "$log"
# The testbed prints the environment that points the application at it.
eval "$(grep '^export ' "$log" || true)"
# What the testbed prints from now on (the one-time codes the cloud e-mails)
# goes on to this terminal.
tail -n "+$(($(wc -l <"$log") + 1))" -f "$log" &
follow=$!

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the application in a virtual X server."
  xvfb-run -a -s "-screen 0 1366x800x24" "$bin/Corvane"
else
  "$bin/Corvane"
fi
