# Helpers for the web setup scenarios (sourced after setup_lib.sh): nginx and
# the fault server on 127.0.0.1, started and stopped by the scenario by pid,
# web setups built from a full setup, and looks into the prefix's temp folder.

NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WEB_PIDS=()

# web_cleanup: stops every server this scenario started, by its pid
web_cleanup() {
  local pid
  for pid in "${WEB_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  WEB_PIDS=()
}

web_workdir() {
  e2e_workdir
  trap 'web_cleanup; [ -n "${WEB_TRAP_EXTRA:-}" ] && eval "$WEB_TRAP_EXTRA"; e2e_stop_jobs; rm -rf "$work"' EXIT
}

# make_test_pki DIR: a test certificate authority (ca.pem, ca.key, and
# ca.der for the prefix's root store) and a server certificate for localhost
# it issued (srv.pem, srv.key).
make_test_pki() {
  mkdir -p "$1"
  (
    cd "$1" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Kelpix Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj "/CN=localhost"
    printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >ext.cnf
    openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext.cnf
    openssl x509 -in ca.pem -outform DER -out ca.der
  ) >/dev/null 2>&1 || fail "could not make the test certificates"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# start_nginx ROOT [CERT KEY]: serves ROOT on a free port (TLS with CERT and
# KEY); sets NGINX_PORT and NGINX_PID.
start_nginx() {
  local root=$1 cert=${2:-} key=${3:-} conf
  conf=$(mktemp -d "$work/nginx.XXXXXX")
  mkdir -p "$conf/tmp"
  for _ in 1 2 3 4 5; do
    NGINX_PORT=$(free_port)
    local listen="127.0.0.1:$NGINX_PORT" tls=""
    if [ -n "$cert" ]; then
      listen="$listen ssl"
      tls="ssl_certificate $cert; ssl_certificate_key $key;"
    fi
    cat >"$conf/nginx.conf" <<NGINXCONF
daemon off;
master_process off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections 64; }
http {
  log_format kelpix '\$request_method \$uri \$status';
  access_log $conf/access.log kelpix;
  client_body_temp_path $conf/tmp/body;
  proxy_temp_path $conf/tmp/proxy;
  fastcgi_temp_path $conf/tmp/fastcgi;
  uwsgi_temp_path $conf/tmp/uwsgi;
  scgi_temp_path $conf/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen $listen;
    server_name localhost;
    root $root;
    $tls
  }
}
NGINXCONF
    "$NGINX" -p "$conf" -c "$conf/nginx.conf" 2>>"$conf/start.log" &
    NGINX_PID=$!
    NGINX_LOG=$conf/access.log
    WEB_PIDS+=("$NGINX_PID")
    if wait_for 10 port_answers "$NGINX_PORT"; then return 0; fi
    kill "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null
  done
  cat "$conf/start.log" "$conf/error.log" >&2 2>/dev/null
  fail "nginx did not start"
}

# start_squid [basic]: a squid proxy on a free port of 127.0.0.1, caching
# nothing; with "basic" it asks for basic authentication and knows no user, so
# every request gets 407. Sets SQUID_PORT and SQUID_LOG (its access log).
start_squid() {
  local dir auth=${1:-}
  # squid started by root works as its own user ("proxy"), who cannot enter
  # $work: its folder lies beside it and goes with the scenario
  dir=$(mktemp -d /tmp/kelpix-squid.XXXXXX)
  chmod 777 "$dir"
  WEB_TRAP_EXTRA="${WEB_TRAP_EXTRA:+$WEB_TRAP_EXTRA; }rm -rf '$dir'"
  : >"$dir/passwd"
  for _ in 1 2 3 4 5; do
    SQUID_PORT=$(free_port)
    {
      echo "http_port 127.0.0.1:$SQUID_PORT"
      echo "pid_filename $dir/squid.pid"
      echo "cache deny all"
      echo "cache_mem 8 MB"
      echo "access_log stdio:$dir/access.log squid"
      echo "cache_log $dir/cache.log"
      echo "cache_store_log none"
      echo "coredump_dir $dir"
      echo "shutdown_lifetime 1 seconds"
      if [ "$auth" = basic ]; then
        echo "auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwd"
        echo "auth_param basic realm Kelpix test proxy"
        echo "acl users proxy_auth REQUIRED"
        echo "http_access allow users"
      else
        echo "http_access allow localhost"
      fi
      echo "http_access deny all"
    } >"$dir/squid.conf"
    SQUID_LOG=$dir/access.log
    squid -N -f "$dir/squid.conf" >>"$dir/start.log" 2>&1 &
    WEB_PIDS+=("$!")
    if wait_for 20 port_answers "$SQUID_PORT"; then return 0; fi
    kill "$!" 2>/dev/null
    grep -q FATAL "$dir/cache.log" 2>/dev/null && break
  done
  cat "$dir/start.log" "$dir/cache.log" >&2 2>/dev/null
  fail "squid did not start"
}

# use_proxy HOST:PORT | off: the prefix's system proxy (Internet Settings of
# the current user), as a user's browser settings would set it
use_proxy() {
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
  if [ "$1" = off ]; then
    "$WINE" reg add "$key" /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$WINE" reg delete "$key" /v ProxyServer /f >/dev/null 2>&1
  else
    "$WINE" reg add "$key" /v ProxyServer /t REG_SZ /d "$1" /f >/dev/null 2>&1 || fail "proxy not set"
    "$WINE" reg add "$key" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1 || fail "proxy not set"
  fi
}

# nginx_requests "METHOD PATH STATUS": how many such requests nginx has answered
nginx_requests() { grep -cxF -- "$1" "$NGINX_LOG" 2>/dev/null; }

# start_faultserver ROOT: the tests' own server for what nginx will not do;
# sets FAULT_PORT, and FAULT_LOG: the file each request's path is appended to
# as it arrives (see fault_requests).
start_faultserver() {
  local portfile=$work/faultserver.port
  rm -f "$portfile"
  FAULT_LOG=$work/faultserver.requests
  : >"$FAULT_LOG"
  python3 "$(dirname "${BASH_SOURCE[0]}")/faultserver.py" "$1" "$portfile" "$FAULT_LOG" &
  WEB_PIDS+=("$!")
  wait_for 10 test -s "$portfile" || fail "fault server did not start"
  FAULT_PORT=$(cat "$portfile")
}

# fault_requests PATH: how many requests for PATH the fault server has had
fault_requests() { grep -cxF -- "$1" "$FAULT_LOG"; }

# make_full_setup OUT FILES_DIR ENGINE_ARGS TOKEN [options]: a full setup that
# a web setup with TOKEN accepts
make_full_setup() {
  local out=$1 files=$2 args=$3 token=$4
  shift 4
  make_setup "$out" "$files" "$args" --web-token "$token" "$@"
}

# make_web_setup OUT URL FULLSETUP [options]
make_web_setup() {
  local out=$1 url=$2 full=$3
  shift 3
  mkdir -p "$(dirname "$out")"
  pack build --stub "$(pack_path "$build/KelpixStub.exe")" --web "$url" "$(pack_path "$full")" -q \
    -o "$(pack_path "$out")" "$@" || fail "kelpix-pack build --web $out"
}

# temp_leftovers NAME: files of that name (and its temporaries) in the prefix's
# temp folder, and the private download folders a web setup or an agent makes
temp_leftovers() { ls -d "$(prefix_temp)/$1" "$(prefix_temp)/$1".* "$(prefix_temp)"/KWS_* "$(prefix_temp)"/KAU_* 2>/dev/null; }

# run_expect NAME WANT_RC PROGRAM ARGS...: runs under Wine and checks the exit code
run_expect() {
  local name=$1 want=$2 rc
  shift 2
  # the whole exit code (a Unix exit status keeps only its low 8 bits)
  local prog=$1
  shift
  local said
  prog=$(winpath "$prog") || fail "$name: no Windows path"
  said=$(kwinctl_run 120 "$build" "$prog" "$@")
  rc=$(sed -n 's/^exit=//p' <<<"$said")
  [ "$rc" = "$want" ] || fail "$name: exit code $rc, expected $want (kwinctl said: $said)"
}

# run_with_box NAME BOXFILE PROGRAM ARGS...: runs and answers the one box it shows
run_with_box() {
  local name=$1 box=$2 ctl
  shift 2
  rm -f "$box"
  "$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$box")" --key RETURN &
  ctl=$!
  timeout 120 "$WINE" "$@"
  wait "$ctl" || fail "$name: no box was shown"
}
