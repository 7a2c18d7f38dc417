#!/usr/bin/env bash
# Installs what is missing, builds, and starts the system: VarnelServer with
# its database in ./data (created on first run), then VarnelClient logged in
# to it. Without a display both run on Qt's offscreen platform, the server's
# log goes to the standard error stream, and the client logs in by itself
# (--login) as VARNEL_LOGIN_ID / VARNEL_LOGIN_PASSWORD, by default ADMIN with
# the administrator's first-run password (VARNEL_ADMIN_PASSWORD, else QUILT).
# With a display the server shows its window and the client its login
# dialog, which holds ADMIN and that password until the first login attempt
# writes clientLogin.cfg. When the client ends, the server is sent SIGTERM and
# closes as its "離開系統" does, exit backup included, without waiting for a
# click. VARNEL_PORT: the port to serve on (default: the server's stored port,
# 8001 on a first run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/client_login_file.sh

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
server_args=()
port=$client_default_port  # the server's stored port on a first run
if [ -n "${VARNEL_PORT:-}" ]; then
  port=$VARNEL_PORT
  server_args=(--port="$port")
fi
mkdir -p "$root/data"
cd "$root/data"
"$server" "${server_args[@]}" &
server_pid=$!
# The server ends by itself on SIGTERM (its exit backup first, when set);
# waiting for it means a next run finds the database free.
trap 'kill $server_pid 2>/dev/null && wait $server_pid 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  kill -0 $server_pid 2>/dev/null || { echo "VarnelServer did not start" >&2; exit 1; }
  sleep 0.1
done

prepare_client_login_file "$port"
"$client" "${client_args[@]}"
