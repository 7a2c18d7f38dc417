# Sourced by run.sh (and its test): the client's "clientLogin.cfg" for a
# server on this machine.
#
# The client's login dialog pre-fills the administrator's id and first-run
# password only while clientLogin.cfg is missing, and without the file it
# goes to 127.0.0.1 on its default port. So the file is written only when the
# server listens on another port, and then only when it does not name that
# port already (the client rewrites it at each login, keeping what was typed).

client_default_port=8001

# PORT: the server's port. Works in the current directory, the client's.
prepare_client_login_file() {
  local port=$1
  [ "$port" = "$client_default_port" ] && return 0
  if [ -f clientLogin.cfg ] && [ "$(sed -n 3p clientLogin.cfg | tr -d '\r')" = "$port" ]; then
    return 0
  fi
  printf '127.0.0.1\n\n%s\n' "$port" > clientLogin.cfg
}
