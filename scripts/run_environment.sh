# Sourced by run.sh (and its test): the environment variables run.sh turns
# into the server's options, checked before anything is installed or built,
# so that a bad value is named as the variable the user set rather than as
# the option it would become.
#   VARNEL_PORT   --port: 0 to 65535 (0: any free port); empty or unset: the
#                 server's stored port
# (VARNEL_ADMIN_PASSWORD and VARNEL_LOGIN_ID / VARNEL_LOGIN_PASSWORD are read
# by the programs themselves, which name them when they refuse one.)

# Returns 0, or 2 (as the server does for a refused option) with a line that
# names the variable and what it must be.
check_run_environment() {
  local port=${VARNEL_PORT:-}
  if [ -n "$port" ] && ! { [[ $port =~ ^[0-9]{1,5}$ ]] && [ $((10#$port)) -le 65535 ]; }; then
    echo "run.sh: VARNEL_PORT 的值 \"$port\" 不正確: 請輸入 0 到 65535 的整數." >&2
    return 2
  fi
  return 0
}
