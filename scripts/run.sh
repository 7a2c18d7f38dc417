#!/usr/bin/env bash
# Installs what is missing, builds, and starts the system: VarnelServer with
# its database in ./data (created on first run), then VarnelClient connected
# to it. Without a display the client runs on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

server="$root/build/default/server/VarnelServer"
client="$root/build/default/client/VarnelClient"
if [ ! -x "$server" ]; then
  echo "Built the libraries and tests. VarnelServer is not built yet: this would start"
  echo "  $server  (database ./data/VarnelNet.tvo, port 8001)"
  echo "  $client  (connecting to 127.0.0.1:8001)"
  exit 0
fi

[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$root/data"
cd "$root/data"
"$server" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
sleep 1
if [ -x "$client" ]; then
  [ -f clientLogin.cfg ] || printf '127.0.0.1\n\n8001\n' > clientLogin.cfg
  "$client"
else
  echo "VarnelServer is running (pid $server_pid) on port 8001; VarnelClient is not built yet."
  wait $server_pid
fi
