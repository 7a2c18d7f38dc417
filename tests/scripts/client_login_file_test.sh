#!/usr/bin/env bash
# run.sh's helpers, checked with bash alone (quick, no build, no network):
# clientLogin.cfg sends the client to the server's address and port whatever
# an earlier run left there, and stays missing on 127.0.0.1 and the default
# port so that a first start shows the login dialog pre-filled; the server's
# port is read from its own "listening on port N" line; a server that ended
# without listening (--help) ends run.sh with its own status. Usage:
# client_login_file_test.sh SCRIPTS_FOLDER
set -euo pipefail
scripts=$1
source "$scripts/client_login_file.sh"
source "$scripts/server_port.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check NAME PORT BEFORE EXPECTED [ADDRESS]: BEFORE and EXPECTED are the
# file's bytes, or "-" for no file; ADDRESS the server's, if not 127.0.0.1.
check() {
  local name=$1 port=$2 before=$3 expected=$4 address=${5:-}
  local dir="$work/$name"
  mkdir -p "$dir"
  [ "$before" = "-" ] || printf '%b' "$before" > "$dir/clientLogin.cfg"
  (cd "$dir" && prepare_client_login_file "$port" $address)
  if [ "$expected" = "-" ]; then
    [ ! -e "$dir/clientLogin.cfg" ] || fail "$name: a file was written"
  elif [ ! -f "$dir/clientLogin.cfg" ]; then
    fail "$name: no file"
  elif [ "$(od -An -c "$dir/clientLogin.cfg")" != "$(printf '%b' "$expected" | od -An -c)" ]; then
    fail "$name: $(od -An -c "$dir/clientLogin.cfg")"
  fi
}

check default-port-no-file 8001 - -
check default-port-kept 8001 '127.0.0.1\n\n8001\n' '127.0.0.1\n\n8001\n'
check default-port-windows-line-ends 8001 '127.0.0.1\r\n\r\n8001\r\n' '127.0.0.1\r\n\r\n8001\r\n'
# A run on port 8141 (VARNEL_PORT or a stored port), then one on 8001.
check default-port-after-another 8001 '127.0.0.1\n\n8141\n' '127.0.0.1\n\n8001\n'
check default-port-other-address 8001 '10.0.0.7\n\n8001\n' '127.0.0.1\n\n8001\n'
check default-port-domain-name 8001 '127.0.0.1\nshop.example\n8001\n' '127.0.0.1\n\n8001\n'
check other-port-written 9100 - '127.0.0.1\n\n9100\n'
check other-port-already-named 9100 '127.0.0.1\n\n9100\n' '127.0.0.1\n\n9100\n'
check other-port-windows-line-ends 9100 '127.0.0.1\r\n\r\n9100\r\n' '127.0.0.1\r\n\r\n9100\r\n'
check other-port-replaces-another 9100 '127.0.0.1\n\n8001\n' '127.0.0.1\n\n9100\n'
check other-port-domain-name 9100 '127.0.0.1\nshop.example\n9100\n' '127.0.0.1\n\n9100\n'
# A server that listens on one address of its own (--listen): the client goes
# there, whatever the port.
check other-address-default-port 8001 - '10.0.0.7\n\n8001\n' 10.0.0.7
check other-address-replaces-loopback 8001 '127.0.0.1\n\n8001\n' '10.0.0.7\n\n8001\n' 10.0.0.7
check other-address-kept 9100 '10.0.0.7\r\n\r\n9100\r\n' '10.0.0.7\r\n\r\n9100\r\n' 10.0.0.7

# The address a client on this machine reaches the server at, from the
# server's arguments.
address_case() {
  local expected=$1 got
  shift
  got=$(client_address_for "$@")
  [ "$got" = "$expected" ] || fail "client_address_for $*: got '$got', expected '$expected'"
}
address_case 127.0.0.1
address_case 127.0.0.1 --max-client=5 --port=9100
address_case 127.0.0.1 --listen=localhost
address_case 127.0.0.1 --listen=LOCALHOST
address_case 127.0.0.1 --listen=0.0.0.0
address_case 127.0.0.1 --listen=127.0.0.1
address_case 10.1.2.3 --listen=10.1.2.3
address_case 10.1.2.3 --port 9100 --listen 10.1.2.3 --max-client=3
address_case 10.0.0.9 --listen=10.1.2.3 --listen=10.0.0.9  # the last one, as the server takes it

# The server's port, from what it writes on its standard error stream: the
# log's lines so far, whether the "server" (a sleeping process) still runs,
# the display, the port printed or "fails", and how long to wait for it.
port_case() {
  local name=$1 log=$2 alive=$3 display=$4 expected=$5 seconds=${6:-20}
  local file="$work/$name.log" pid got
  printf '%b' "$log" > "$file"
  if [ "$alive" = alive ]; then
    sleep 30 &
    pid=$!
  else
    sleep 0 &
    pid=$!
    wait "$pid"
  fi
  if got=$(timeout "$seconds" bash -c 'source "$1"; wait_for_listening_port "$2" "$3" "$4"' _ \
             "$scripts/server_port.sh" "$file" "$pid" "$display" 2>/dev/null); then
    :
  else
    got=fails
  fi
  [ "$alive" = alive ] && kill "$pid" 2>/dev/null
  [ "$got" = "$expected" ] || fail "$name: got '$got', expected '$expected'"
}

port_case listening 'x\nVarnelServer: listening on port 8141\n' alive "" 8141
port_case listening-server-gone 'VarnelServer: listening on port 8001\n' gone "" 8001
port_case not-listening-without-display 'VarnelServer: not listening; start it\n' alive "" fails
port_case server-ended 'VarnelServer: starting\n' gone "" fails
# Still waiting (then timed out): a line being written, or a server that a
# person may still start from its window.
port_case half-a-line 'VarnelServer: listening on port 81' alive "" fails 1
port_case not-listening-with-display 'VarnelServer: not listening; start it\n' alive ":0" fails 1
# The listener started later from the window: the line that counts follows.
port_case started-later 'VarnelServer: not listening; start it\nVarnelServer: listening on port 9000\n' alive ":0" 9000

# The status run.sh ends with once the server did not listen: the server's
# own when it has ended (0 after --help), else 1.
end_case() {
  local name=$1 exit_code=$2 expected=$3 pid got=0
  if [ "$exit_code" = running ]; then
    sleep 30 &
    pid=$!
  else
    bash -c "exit $exit_code" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  fi
  server_end_status "$pid" || got=$?
  [ "$exit_code" = running ] && kill "$pid" 2>/dev/null
  [ "$got" = "$expected" ] || fail "$name: got $got, expected $expected"
}
end_case answered-help 0 0
end_case refused-option 2 2
end_case failed-start-up 1 1
end_case running-not-listening running 1

# run.sh itself leaves the file and the end to these functions.
run="$scripts/run.sh"
bash -n "$run" || fail "run.sh does not parse"
grep -q '^prepare_client_login_file "\$port" "\$(client_address_for "\${server_args\[@\]}")"$' "$run" ||
  fail "run.sh does not call prepare_client_login_file with the server's address"
grep -q 'server_end_status "\$server_pid"' "$run" || fail "run.sh does not end as the server did"
if grep -v '^#' "$run" | grep -q 'clientLogin.cfg'; then fail "run.sh writes clientLogin.cfg itself"; fi
grep -q 'port=$(wait_for_listening_port ' "$run" || fail "run.sh does not read the server's port"
grep -q -- '--target VarnelServer VarnelClient$' "$run" || fail "run.sh builds more than the two programs"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "run.sh helpers: all cases passed"
