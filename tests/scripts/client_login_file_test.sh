#!/usr/bin/env bash
# run.sh's clientLogin.cfg: written only when the server's port is not the
# client's default (8001), so that a first start shows the login dialog
# pre-filled; a file that names the port already is left as the client wrote
# it. Usage: client_login_file_test.sh SCRIPTS_FOLDER
set -euo pipefail
scripts=$1
source "$scripts/client_login_file.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check NAME PORT BEFORE EXPECTED: BEFORE and EXPECTED are the file's bytes,
# or "-" for no file.
check() {
  local name=$1 port=$2 before=$3 expected=$4
  local dir="$work/$name"
  mkdir -p "$dir"
  [ "$before" = "-" ] || printf '%b' "$before" > "$dir/clientLogin.cfg"
  (cd "$dir" && prepare_client_login_file "$port")
  if [ "$expected" = "-" ]; then
    [ ! -e "$dir/clientLogin.cfg" ] || fail "$name: a file was written"
  elif [ ! -f "$dir/clientLogin.cfg" ]; then
    fail "$name: no file"
  elif [ "$(od -An -c "$dir/clientLogin.cfg")" != "$(printf '%b' "$expected" | od -An -c)" ]; then
    fail "$name: $(od -An -c "$dir/clientLogin.cfg")"
  fi
}

check default-port-no-file 8001 - -
check default-port-kept 8001 '10.0.0.7\nshop.example\n8001\n' '10.0.0.7\nshop.example\n8001\n'
check default-port-other-file-kept 8001 '127.0.0.1\n\n9100\n' '127.0.0.1\n\n9100\n'
check other-port-written 9100 - '127.0.0.1\n\n9100\n'
check other-port-already-named 9100 '127.0.0.1\nshop.example\n9100\n' '127.0.0.1\nshop.example\n9100\n'
check other-port-windows-line-ends 9100 '127.0.0.1\r\n\r\n9100\r\n' '127.0.0.1\r\n\r\n9100\r\n'
check other-port-replaces-another 9100 '127.0.0.1\n\n8001\n' '127.0.0.1\n\n9100\n'

# run.sh itself leaves the file to this function.
run="$scripts/run.sh"
bash -n "$run" || fail "run.sh does not parse"
grep -q '^prepare_client_login_file "\$port"$' "$run" || fail "run.sh does not call prepare_client_login_file"
if grep -v '^#' "$run" | grep -q 'clientLogin.cfg'; then fail "run.sh writes clientLogin.cfg itself"; fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "client login file: all cases passed"
