# Sourced by run.sh (and its test): the client's "clientLogin.cfg" for the
# server that run.sh started on this machine.
#
# The client must reach the address the server listens on (127.0.0.1 unless
# --listen names one) on the port it listens on, whatever an earlier run left
# in the file: another port (an earlier VARNEL_PORT, or a port stored through
# 伺服器設定), another address, or a domain name, which the client would look
# up instead of the address. The login dialog pre-fills the administrator's
# id and first-run password only while the file is missing, and without it
# the client goes to 127.0.0.1 on its default port. So:
#   - no file, 127.0.0.1 and the default port: nothing is written (the dialog
#     opens pre-filled);
#   - a file that names the address, no domain and the port: kept as the
#     client wrote it (whatever its line ends);
#   - anything else: the file is written anew with those three lines.

client_default_address=127.0.0.1
client_default_port=8001

# PORT [ADDRESS]: the server's port and address (default 127.0.0.1). Works in
# the current directory, the client's.
prepare_client_login_file() {
  local port=$1 address=${2:-$client_default_address}
  if [ ! -e clientLogin.cfg ]; then
    [ "$port" = "$client_default_port" ] && [ "$address" = "$client_default_address" ] && return 0
  elif [ "$(sed -n 1,3p clientLogin.cfg | tr -d '\r')" = "$(printf '%s\n\n%s' "$address" "$port")" ]; then
    return 0
  fi
  printf '%s\n\n%s\n' "$address" "$port" > clientLogin.cfg
}

# SERVER_ARGUMENTS...: prints the IPv4 address a client on this machine
# reaches the server at: the host of the last --listen (written --listen=HOST
# or --listen HOST) as the server resolves it, or 127.0.0.1 when the server
# listens on every interface (no --listen, localhost in any case, 0.0.0.0).
client_address_for() {
  local host=localhost address
  while [ $# -gt 0 ]; do
    case $1 in
      --listen=*) host=${1#--listen=} ;;
      --listen) [ $# -ge 2 ] && { host=$2; shift; } ;;
    esac
    shift
  done
  case ${host,,} in
    "" | localhost | 0.0.0.0) echo "$client_default_address"; return 0 ;;
  esac
  if [[ $host =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "$host"
    return 0
  fi
  # The listener binds the first IPv4 address the name resolves to.
  address=$(getent ahostsv4 "$host" 2>/dev/null | awk 'NR == 1 { print $1 }')
  echo "${address:-$host}"
}
