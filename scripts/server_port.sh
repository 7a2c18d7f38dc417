# Sourced by run.sh (and its test): the port the server really listens on, as
# it reports it on its standard error stream. Neither VARNEL_PORT nor the
# default tells it when the port was stored through 伺服器設定.
#
# The server writes one of these fixed lines (each after a line in the
# operator's words) once its start-up has run, and the first again whenever
# its window's 伺服器設定 F2 starts the listener later:
#   VarnelServer: listening on port N
#   VarnelServer: not listening

# LOG PID [DISPLAY]: prints N once LOG holds the whole "listening" line. Fails
# when the process PID ends first, or when the server is not listening and
# there is no DISPLAY, where nobody could start it from its window.
wait_for_listening_port() {
  local log=$1 pid=$2 display=${3:-} line not_listening hinted=
  while :; do
    not_listening=
    # Only whole lines: read fails on a last line still being written.
    while IFS= read -r line; do
      case $line in
        "VarnelServer: listening on port "*)
          line=${line##* }
          if [[ $line =~ ^[0-9]+$ ]]; then
            echo "$line"
            return 0
          fi
          ;;
        "VarnelServer: not listening"*) not_listening=1 ;;
      esac
    done < "$log"
    if [ -n "$not_listening" ]; then
      [ -n "$display" ] || return 1
      if [ -z "$hinted" ]; then
        echo "run.sh: 伺服器還沒有接受連線: 請在它的視窗按 [伺服器設定 F2], 再按 [開啟伺服器 F5]." >&2
        hinted=1
      fi
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
}

# PID: the server, once wait_for_listening_port has failed. Returns the status
# run.sh ends with: the server's own when it has ended (0 when it only
# answered --help or --version, or a person closed its window; 2 for a
# refused option), else 1 (it runs but does not listen).
server_end_status() {
  local pid=$1 status=0
  kill -0 "$pid" 2>/dev/null && return 1
  wait "$pid" || status=$?
  return "$status"
}

# PID: the server, once wait_for_listening_port has failed. Returns the
# status run.sh ends with (server_end_status), saying why it stops without
# the client unless the server only answered --help or --version, or a person
# closed it (0).
end_without_client() {
  local status=0
  server_end_status "$1" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "run.sh: 伺服器沒有接受連線 (原因見上面伺服器的訊息), 不啟動客戶端." >&2
  fi
  return "$status"
}
