#!/usr/bin/env bash
# Benchmark figures for imports into PostgreSQL and MariaDB, side by side with each
# database's own client running the same inserts in one transaction:
#   XML -> PostgreSQL   osmerin-cli import FILE   against  psql -f (the same statements)
#   XML -> MariaDB      osmerin-cli import FILE   against  mariadb < (the same statements)
# Both sides talk to the same throw-away server (tests/servers/throwaway_server.sh: a
# temporary folder, a free loopback port; fsync off for PostgreSQL, the log flushed once a
# second for MariaDB), which stops when this script ends. Times are wall clock, the best of
# BENCH_RUNS runs (default 3) taken in rounds; memory is the highest peak resident set size
# of osmerin-cli over the runs (GNU time). Prints a Markdown table.
#
#   bench/run_server_bench.sh [BUILD_DIR]       (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_SERVER_SIZES (records per file; default 200000), BENCH_RUNS, BENCH_DATA,
# BENCH_GENERATOR as for run_bench.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${BENCH_SERVER_SIZES:-200000}"
runs="${BENCH_RUNS:-3}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

[ -x "$cli" ] || { echo "run_server_bench: $cli is missing; build it first" >&2; exit 2; }
for tool in "$pgbin/psql" mariadb /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run_server_bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -f "$generator" ] || { echo "run_server_bench: no generator at $generator (set BENCH_GENERATOR)" >&2; exit 2; }

mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

export OSMERIN_TEST_PASSWORD="bench-$RANDOM-$RANDOM"
export OSMERIN_PASSWORD="$OSMERIN_TEST_PASSWORD" PGPASSWORD="$OSMERIN_TEST_PASSWORD"
pg_port=$("$root/tests/servers/throwaway_server.sh" postgresql $$ 7200)
maria_port=$("$root/tests/servers/throwaway_server.sh" mariadb $$ 7200)

psql_run() { "$pgbin/psql" -X -q -h 127.0.0.1 -p "$pg_port" -U osmerin -d hr "$@"; }
maria_run() {
  mariadb --no-defaults -h 127.0.0.1 -P "$maria_port" -u osmerin \
    -p"$OSMERIN_TEST_PASSWORD" hr "$@"
}
# Each run starts without the table, so that the count shows what that run stored.
pg_reset() { psql_run -c 'drop table if exists "ZP_PERSON"' >/dev/null; }
maria_reset() { maria_run -e 'drop table if exists `ZP_PERSON`'; }
pg_count() { psql_run -At -c 'select count(*) from "ZP_PERSON"'; }
maria_count() { maria_run -N -e 'select count(*) from `ZP_PERSON`'; }

# The SQL Server statements of osmerin-cli sql in each database's own quoting: the tables
# made before the transaction (the drops as "if exists"), the inserts inside it.
# (The program goes by -c: stdin carries the statements.)
read -r -d '' convert_program <<'PY' || true
import re, sys
dialect = sys.argv[1]
text = sys.stdin.buffer.read().decode("utf-8")
q = '"' if dialect == "pg" else "`"
def ident(m):
    return q + m.group(1).replace("]]", "]").replace(q, q + q) + q
def quote(part):
    return re.sub(r"\[((?:[^\]]|\]\])*)\]", ident, part)
ddl, rows = [], []
for st in text.split("\r\nGO\r\n"):
    st = st.strip("\r\n")
    if not st:
        continue
    if st.startswith("drop table "):
        ddl.append("drop table if exists " + quote(st[len("drop table "):]))
    elif st.startswith("create Table "):
        if dialect == "maria":
            st = re.sub(r"\] text,", "] longtext,", st) + " default charset=utf8mb4"
        ddl.append(quote(st))
    else:
        head, sep, values = st.partition(") values(")
        rows.append("insert into " + quote(head[len("insert "):]) + sep + values)
out = []
if dialect == "maria":
    out.append("SET NAMES utf8mb4;\nSET sql_mode='STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES';")
out += [s + ";" for s in ddl]
out.append("BEGIN;" if dialect == "pg" else "START TRANSACTION;")
out += [s + ";" for s in rows]
out.append("COMMIT;")
sys.stdout.buffer.write("\n".join(out).encode("utf-8") + b"\n")
PY
convert() { python3 -c "$convert_program" "$1"; }

ms_of() {  # runs CMD, sets ms to its wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >"$tmp/out" 2>"$tmp/err" || { echo "run_server_bench: failed: $*" >&2; cat "$tmp/err" >&2; exit 1; }
  t1=$(date +%s%N)
  ms=$(((t1 - t0) / 1000000))
}
rate() { awk -v n="$1" -v m="$2" 'BEGIN { if (m > 0) printf "%d", n * 1000 / m; else printf "-" }'; }
sec() { awk -v m="$1" 'BEGIN { printf "%.2f s", m / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

rows=()
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  xml="$data/personnel-$n.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$generator" "$n" "$xml.part" && mv "$xml.part" "$xml"
  fi
  "$cli" sql "$xml" 2>/dev/null >"$tmp/statements.sql"
  convert pg <"$tmp/statements.sql" >"$tmp/pg.sql"
  convert maria <"$tmp/statements.sql" >"$tmp/maria.sql"
  rm -f "$tmp/statements.sql"
  pg_setting="Provider=PostgreSQL;Data Source=127.0.0.1,$pg_port;Initial Catalog=hr;User ID=osmerin"
  maria_setting="Provider=MariaDB;Data Source=127.0.0.1,$maria_port;Initial Catalog=hr;User ID=osmerin"
  declare -A best=() peak=()
  keep() {
    local name=$1
    shift
    ms_of "$@"
    if [ -z "${best[$name]:-}" ] || [ "$ms" -lt "${best[$name]}" ]; then best[$name]=$ms; fi
  }
  # osmerin-cli under GNU time: its peak memory too, the highest of the runs.
  keep_osm() {
    local name=$1
    shift
    keep "$name" /usr/bin/time -f %M -o "$tmp/rss" "$cli" import "$xml" --connection "$1"
    local kb
    kb=$(tail -n 1 "$tmp/rss")
    if [ -z "${peak[$name]:-}" ] || [ "$kb" -gt "${peak[$name]}" ]; then peak[$name]=$kb; fi
  }
  check() {
    local got
    got=$("$1")
    [ "$got" = "$n" ] || { echo "run_server_bench: $2 stored $got rows, not $n" >&2; exit 1; }
  }
  for ((round = 0; round < runs; round++)); do
    echo "== $n records, round $((round + 1)) of $runs" >&2
    pg_reset
    keep_osm osm_pg "$pg_setting"
    check pg_count "osmerin-cli (PostgreSQL)"
    pg_reset
    keep psql psql_run -v ON_ERROR_STOP=1 -f "$tmp/pg.sql"
    check pg_count psql
    maria_reset
    keep_osm osm_maria "$maria_setting"
    check maria_count "osmerin-cli (MariaDB)"
    maria_reset
    keep maria maria_run -e "source $tmp/maria.sql"
    check maria_count mariadb
  done
  row() {  # database name, osmerin's key, the client's key
    echo "| $1 | $n | $(sec "${best[$2]}") | $(rate "$n" "${best[$2]}") | $((peak[$2] / 1024)) MB | $(sec "${best[$3]}") | $(rate "$n" "${best[$3]}") | $(ratio "${best[$2]}" "${best[$3]}") |"
  }
  rows+=("$(row "PostgreSQL $("$pgbin/postgres" --version | awk '{ print $3 }')" osm_pg psql)")
  rows+=("$(row "MariaDB $(mariadbd --version 2>/dev/null | awk '{ print $3 }' | cut -d- -f1)" osm_maria maria)")
  rm -f "$tmp/pg.sql" "$tmp/maria.sql"
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $(nproc) cores; load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
echo "Import into a server on the loopback: osmerin-cli import (load, harvest, one bound insert a row) against the database's own client running the same inserts in one transaction"
echo
echo "| database | records | osmerin-cli import | rows/s | peak memory | client, same inserts | rows/s | osmerin / client |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
