#!/usr/bin/env bash
# Installs what is missing, builds, and starts the system: VarnelServer with
# its database in ./data (created on first run), then VarnelClient connected
# to it. Without a display both run on Qt's offscreen platform, and the
# server's log goes to the standard error stream.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

server="$root/build/default/server/VarnelServer"
client="$root/build/default/client/VarnelClient"

[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$root/data"
cd "$root/data"
"$server" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
sleep 2
if [ -x "$client" ]; then
  [ -f clientLogin.cfg ] || printf '127.0.0.1\n\n8001\n' > clientLogin.cfg
  "$client"
else
  echo "VarnelServer is running (pid $server_pid) on port 8001 with its database in $root/data;"
  echo "VarnelClient is not built yet. Ctrl+C stops the server."
  wait $server_pid
fi
