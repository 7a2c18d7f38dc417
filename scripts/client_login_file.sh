# Sourced by run.sh (and its test): the client's "clientLogin.cfg" for the
# server that run.sh started on this machine.
#
# The client must reach 127.0.0.1 on the port the server listens on, whatever
# an earlier run left in the file: another port (an earlier VARNEL_PORT, or a
# port stored through 伺服器設定), another address, or a domain name, which
# the client would look up instead of the address. The login dialog pre-fills
# the administrator's id and first-run password only while the file is
# missing, and without it the client goes to 127.0.0.1 on its default port.
# So:
#   - no file and the default port: nothing is written (the dialog opens
#     pre-filled);
#   - a file that names 127.0.0.1, no domain and the port: kept as the client
#     wrote it (whatever its line ends);
#   - anything else: the file is written anew with those three lines.

client_default_port=8001

# PORT: the server's port. Works in the current directory, the client's.
prepare_client_login_file() {
  local port=$1
  if [ ! -e clientLogin.cfg ]; then
    [ "$port" = "$client_default_port" ] && return 0
  elif [ "$(sed -n 1,3p clientLogin.cfg | tr -d '\r')" = "$(printf '127.0.0.1\n\n%s' "$port")" ]; then
    return 0
  fi
  printf '127.0.0.1\n\n%s\n' "$port" > clientLogin.cfg
}
