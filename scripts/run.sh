#!/usr/bin/env bash
# Installs what is missing, builds, and starts the system: VarnelServer with
# its database in ./data (created on first run), then VarnelClient logged in
# to it. Without a display both run on Qt's offscreen platform, the server's
# log goes to the standard error stream, and the client logs in by itself
# (--login) as VARNEL_LOGIN_ID / VARNEL_LOGIN_PASSWORD, by default ADMIN with
# the administrator's first-run password (VARNEL_ADMIN_PASSWORD, else QUILT).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

server="$root/build/default/server/VarnelServer"
client="$root/build/default/client/VarnelClient"

client_args=()
if [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export VARNEL_LOGIN_ID="${VARNEL_LOGIN_ID:-ADMIN}"
  export VARNEL_LOGIN_PASSWORD="${VARNEL_LOGIN_PASSWORD:-${VARNEL_ADMIN_PASSWORD:-QUILT}}"
  client_args=(--login)
fi
mkdir -p "$root/data"
cd "$root/data"
"$server" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT

# The server listens on the port of its settings (8001 on a first run).
port=8001
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  kill -0 $server_pid 2>/dev/null || { echo "VarnelServer did not start" >&2; exit 1; }
  sleep 0.1
done

[ -f clientLogin.cfg ] || printf '127.0.0.1\n\n%s\n' "$port" > clientLogin.cfg
"$client" "${client_args[@]}"
