#!/usr/bin/env bash
# Installs what is missing, builds the two programs, and starts the system:
# VarnelServer with its database in ./data (created on first run), then
# VarnelClient logged in to it. Without a display both run on Qt's offscreen
# platform, the server's log goes to the standard error stream, and the client
# logs in by itself (--login) as VARNEL_LOGIN_ID / VARNEL_LOGIN_PASSWORD, by
# default ADMIN with the administrator's first-run password
# (VARNEL_ADMIN_PASSWORD, else QUILT). With a display the server shows its
# window and the client its login dialog.
#
# VARNEL_PORT: the port to serve on (default: the server's stored port, 8001
# on a first run), checked before anything is built
# (scripts/run_environment.sh). Arguments are passed on to the server: run.sh
# --max-client=5 serves five PCs at once, run.sh --help lists the server's
# options and ends. Either way the client is sent to the port the server
# reports that it listens on (scripts/server_port.sh), and to the address
# that --listen names (127.0.0.1 without it), through data/clientLogin.cfg
# when needed (scripts/client_login_file.sh).
#
# Stopping: when the client ends, the server is sent SIGTERM and closes as its
# "離開系統" does, exit backup included, without waiting for a click; the
# script waits for it. Ctrl-C in the terminal ends the client, the server
# (the same way) and the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/client_login_file.sh
source scripts/server_port.sh
source scripts/run_environment.sh

check_run_environment
bash scripts/setup.sh
cmake --preset default >/dev/null
# Only what runs here; scripts/test.sh builds the tests and benchmarks.
cmake --build --preset default -j "$(nproc)" --target VarnelServer VarnelClient

server="$root/build/default/server/VarnelServer"
client="$root/build/default/client/VarnelClient"

client_args=()
if [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export VARNEL_LOGIN_ID="${VARNEL_LOGIN_ID:-ADMIN}"
  # The client takes VARNEL_ADMIN_PASSWORD itself when VARNEL_LOGIN_PASSWORD
  # is not set, so that a refusal names the variable the user set; an empty
  # one counts as not set.
  [ -n "${VARNEL_LOGIN_PASSWORD:-}" ] || unset VARNEL_LOGIN_PASSWORD
  if [ -z "${VARNEL_LOGIN_PASSWORD:-}" ] && [ -z "${VARNEL_ADMIN_PASSWORD:-}" ]; then
    export VARNEL_LOGIN_PASSWORD=QUILT
  fi
  client_args=(--login)
fi
server_args=()
if [ -n "${VARNEL_PORT:-}" ]; then
  server_args=(--port="$VARNEL_PORT")
fi
# The script's own arguments are the server's options (VarnelServer --help).
server_args+=("$@")
mkdir -p "$root/data"
cd "$root/data"
server_log=$(mktemp)
# The server's standard error reaches the terminal as before, and a copy the
# file its port is read from. The copying tee ignores Ctrl-C, so that the
# server's last lines (its exit backup) still come through.
"$server" "${server_args[@]}" 2> >(trap '' INT && exec tee "$server_log" >&2) &
server_pid=$!
# The server ends by itself on SIGTERM (its exit backup first, when set);
# waiting for it means a next run finds the database free.
trap 'kill $server_pid 2>/dev/null && wait $server_pid 2>/dev/null; rm -f "$server_log"' EXIT

if ! port=$(wait_for_listening_port "$server_log" "$server_pid" "${DISPLAY:-}"); then
  status=0
  end_without_client "$server_pid" || status=$?
  exit "$status"
fi

prepare_client_login_file "$port" "$(client_address_for "${server_args[@]}")"
"$client" "${client_args[@]}"
