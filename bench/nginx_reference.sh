#!/bin/sh
# The reference server for the Manager API benchmark: Debian's nginx-light, 2 workers,
# answering GET /v1/status with a fixed JSON body on 127.0.0.1.
#   bench/nginx_reference.sh start <port> <body-file> <dir>   starts it (`make bench` installs nginx-light)
#   bench/nginx_reference.sh stop <dir>
set -eu
command="$1"
if [ "$command" = stop ]; then
  dir="$2"
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  exit 0
fi
port="$2"; body_file="$3"; dir="$4"
if [ ! -x /usr/sbin/nginx ]; then
  echo "nginx is missing: make bench installs Debian's nginx-light" >&2
  exit 1
fi
mkdir -p "$dir"
body=$(cat "$body_file")
cat > "$dir/nginx.conf" <<CONF
worker_processes 2;
daemon on;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port;
    location = /v1/status {
      default_type application/json;
      return 200 '$body';
    }
  }
}
CONF
/usr/sbin/nginx -c "$dir/nginx.conf" -p "$dir"
