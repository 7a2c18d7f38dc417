#!/usr/bin/env bash
# run.sh's helpers, checked with bash alone (quick, no build, no network):
# clientLogin.cfg sends the client to the server's address and port whatever
# an earlier run left there, and stays missing on 127.0.0.1 and the default
# port so that a first start shows the login dialog pre-filled; the server's
# port is read from its own "listening on port N" line; a server that ended
# without listening (--help) ends run.sh with its own status; a variable
# run.sh turns into a server option is checked first and named as the user
# set it; what run.sh says is in Traditional Chinese. Usage:
# client_login_file_test.sh SCRIPTS_FOLDER
set -euo pipefail
scripts=$1
source "$scripts/client_login_file.sh"
source "$scripts/server_port.sh"
source "$scripts/run_environment.sh"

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
# With a display, a person is told once how to start the listener.
printf 'VarnelServer: not listening\n' > "$work/hint.log"
# (The "server" is this script, which runs until the wait is timed out.)
hint=$(timeout 1 bash -c 'source "$1"; wait_for_listening_port "$2" "$3" :0' _ "$scripts/server_port.sh" \
         "$work/hint.log" "$$" 2>&1 >/dev/null) || true
[ "$hint" = "run.sh: 伺服器還沒有接受連線: 請在它的視窗按 [伺服器設定 F2], 再按 [開啟伺服器 F5]." ] ||
  fail "the hint to start the listener: '$hint'"

# The status run.sh ends with once the server did not listen: the server's
# own when it has ended (0 after --help), else 1; and why, unless it is 0.
end_case() {
  local name=$1 exit_code=$2 expected=$3 pid got=0 said
  local why="run.sh: 伺服器沒有接受連線 (原因見上面伺服器的訊息), 不啟動客戶端."
  if [ "$exit_code" = running ]; then
    sleep 30 &
    pid=$!
  else
    bash -c "exit $exit_code" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  fi
  said=$(end_without_client "$pid" 2>&1) || got=$?
  [ "$exit_code" = running ] && kill "$pid" 2>/dev/null
  [ "$got" = "$expected" ] || fail "$name: got $got, expected $expected"
  if [ "$expected" = 0 ]; then
    [ -z "$said" ] || fail "$name: said '$said'"
  else
    [ "$said" = "$why" ] || fail "$name: said '$said'"
  fi
}
end_case answered-help 0 0
end_case refused-option 2 2
end_case failed-start-up 1 1
end_case running-not-listening running 1

# VARNEL_PORT, which run.sh passes on as --port, is checked before anything
# is built, and a bad one is named as the user set it. "-" leaves it unset.
env_case() {
  local name=$1 value=$2 expected_status=$3 expected_text=${4:-} got_status=0 got_text
  if [ "$value" = "-" ]; then
    got_text=$(unset VARNEL_PORT; check_run_environment 2>&1) || got_status=$?
  else
    got_text=$(VARNEL_PORT=$value check_run_environment 2>&1) || got_status=$?
  fi
  [ "$got_status" = "$expected_status" ] || fail "$name: status $got_status, expected $expected_status"
  [ "$got_text" = "$expected_text" ] || fail "$name: said '$got_text', expected '$expected_text'"
}
bad_port() { echo "run.sh: VARNEL_PORT 的值 \"$1\" 不正確: 請輸入 0 到 65535 的整數."; }
env_case unset - 0
env_case empty "" 0
env_case a-port 8153 0
env_case any-free-port 0 0
env_case highest 65535 0
env_case letters abc 2 "$(bad_port abc)"
env_case above-the-range 65536 2 "$(bad_port 65536)"
env_case far-above-the-range 99999999999999999999 2 "$(bad_port 99999999999999999999)"
env_case negative -1 2 "$(bad_port -1)"
env_case blank-before " 8153" 2 "$(bad_port " 8153")"
env_case port-and-more 8153x 2 "$(bad_port 8153x)"

# run.sh itself leaves the file and the end to these functions.
run="$scripts/run.sh"
bash -n "$run" || fail "run.sh does not parse"
grep -q '^prepare_client_login_file "\$port" "\$(client_address_for "\${server_args\[@\]}")"$' "$run" ||
  fail "run.sh does not call prepare_client_login_file with the server's address"
grep -q 'end_without_client "\$server_pid"' "$run" || fail "run.sh does not end as the server did"
grep -q '^check_run_environment$' "$run" || fail "run.sh does not check its environment"
# Checked before the long steps (set-up and build), so a bad value stops at once.
[ "$(grep -n -m1 '^check_run_environment$' "$run" | cut -d: -f1)" -lt \
  "$(grep -n -m1 '^bash scripts/setup.sh$' "$run" | cut -d: -f1)" ] || fail "run.sh checks its environment too late"
# What run.sh and its helpers say themselves is in Traditional Chinese.
for script in "$run" "$scripts/server_port.sh" "$scripts/run_environment.sh" "$scripts/setup.sh"; do
  while IFS= read -r line; do
    LC_ALL=C grep -q '[^ -~]' <<<"$line" || fail "$(basename "$script") says in English: $line"
  done < <(grep -E '^\s*echo "[^$]' "$script" || true)
done
if grep -v '^#' "$run" | grep -q 'clientLogin.cfg'; then fail "run.sh writes clientLogin.cfg itself"; fi
grep -q 'port=$(wait_for_listening_port ' "$run" || fail "run.sh does not read the server's port"
grep -q -- '--target VarnelServer VarnelClient$' "$run" || fail "run.sh builds more than the two programs"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "run.sh helpers: all cases passed"
