#!/usr/bin/env bash
# Starts a throw-away database server for the tests and prints its loopback port once it
# takes logins:
#   throwaway_server.sh postgresql|mariadb OWNER_PID [LIFETIME_SECONDS]
# The server lives in a fresh temporary folder, listens on a free port of 127.0.0.1 only,
# knows the user "osmerin" with the password in OSMERIN_TEST_PASSWORD and a database "hr".
# A watchdog stops it and removes the folder as soon as OWNER_PID ends, or after the
# lifetime (default 900 s) should the owner hang.
set -euo pipefail
kind=$1
owner=$2
lifetime=${3:-900}
password=${OSMERIN_TEST_PASSWORD:?}

dir=$(mktemp -d "${TMPDIR:-/tmp}/osmerin-$kind-XXXXXX")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cd "$dir"

fail() {
  echo "throwaway_server: $1" >&2
  for log in "$dir"/*.log; do [ -f "$log" ] && tail -n 40 "$log" >&2; done
  eval "$stop" >/dev/null 2>&1 || true
  rm -rf "$dir"
  exit 1
}

case "$kind" in
postgresql)
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bin/initdb" ] || fail "PostgreSQL is not installed (Debian package postgresql)"
  # PostgreSQL refuses to run as root: the folder and the server belong to an unprivileged user.
  as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$dir"
    as=(runuser -u nobody --)
  fi
  printf '%s\n' "$password" >"$dir/pw"
  stop="${as[*]} $bin/pg_ctl -D $dir/data -m immediate stop"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U osmerin --pwfile="$dir/pw" -A scram-sha-256 \
    -E UTF8 --no-locale -N >"$dir/initdb.log" 2>&1 || fail "initdb failed"
  # Throw-away data: no waiting for the disk.
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -h 127.0.0.1 -k $dir -c fsync=off -c full_page_writes=off -c synchronous_commit=off" \
    start >"$dir/pg_ctl.log" 2>&1 || fail "the PostgreSQL server did not start"
  PGPASSWORD="$password" "$bin/psql" -X -q -h 127.0.0.1 -p "$port" -U osmerin -d postgres \
    -c "create database hr" >"$dir/psql.log" 2>&1 || fail "cannot create the test database"
  ;;
mariadb)
  command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] || fail "MariaDB is not installed (Debian package mariadb-server)"
  me=$(id -un)
  stop="kill \$(cat $dir/server.pid)"
  # Each server keeps its temporary tables in its own folder: servers that share /tmp, as
  # test programs run side by side do, meet each other's files there and fail.
  mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir" --user="$me" \
    --skip-test-db --auth-root-authentication-method=socket >"$dir/install.log" 2>&1 ||
    fail "mariadb-install-db failed"
  cat >"$dir/init.sql" <<SQL
CREATE USER 'osmerin'@'127.0.0.1' IDENTIFIED BY '${password//\'/\'\'}';
GRANT ALL ON *.* TO 'osmerin'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE hr;
SQL
  # No sql_mode of our own: the server's default, which the import must not rely on.
  setsid /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir" --user="$me" \
    --bind-address=127.0.0.1 --port="$port" --socket="$dir/server.sock" \
    --pid-file="$dir/server.pid" --log-error="$dir/server.log" --init-file="$dir/init.sql" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=2 --character-set-server=latin1 --sql-mode=ANSI_QUOTES \
    </dev/null >/dev/null 2>&1 &
  for ((i = 0; i < 600; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ -f "$dir/server.pid" ]; then break; fi
    sleep 0.1
  done
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "the MariaDB server did not start"
  ;;
*)
  fail "unknown server kind $kind"
  ;;
esac

# The watchdog: detached, holding none of the caller's pipes.
setsid bash -c '
  owner=$1 lifetime=$2 dir=$3 stop=$4
  while kill -0 "$owner" 2>/dev/null && [ "$SECONDS" -lt "$lifetime" ]; do sleep 1; done
  eval "$stop"
  for ((i = 0; i < 100; i++)); do [ -e "$dir/data/postmaster.pid" ] || [ -e "$dir/server.pid" ] || break; sleep 0.1; done
  rm -rf "$dir"
' watchdog "$owner" "$lifetime" "$dir" "$stop" </dev/null >/dev/null 2>&1 &
echo "$port"
