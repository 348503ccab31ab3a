#!/usr/bin/env bash
# Benchmark figures for imports into PostgreSQL and MariaDB, side by side with each
# database's own bulk loader taking the same rows from a CSV file:
#   XML -> PostgreSQL   osmerin-cli import FILE   against  psql's \copy ... from CSV
#   XML -> MariaDB      osmerin-cli import FILE   against  LOAD DATA LOCAL INFILE CSV
# The rows are those the import into SQLite stores (osmerin-cli import into a SQLite file,
# timed too): the CSV files are written from that file, one per table, and after the first
# round every table of each database, whether osmerin-cli or the loader filled it, is
# checked equal to it value for value (each value's UTF-8 bytes, NULL apart from empty).
# Both sides talk to the same throw-away server (tests/servers/throwaway_server.sh: a
# temporary folder, a free loopback port; fsync off for PostgreSQL, the log flushed once a
# second for MariaDB), which stops when this script ends. The loaders' tables are made
# (untimed) just before each of their runs; osmerin-cli's time includes reading the XML and
# its drops and creates. Times are wall clock, the best and the median of BENCH_RUNS runs
# (default 3) taken in rounds of one run of each, with the load average (1 minute) when the
# best run began; in each round osmerin-cli and the loader of each server run as a pair, the
# loader first in every other round, and the pairs' ratios are printed as median (range);
# memory is the highest peak resident set size of osmerin-cli over the runs (GNU time).
# Prints a Markdown table.
#
#   bench/run_server_bench.sh [BUILD_DIR]       (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_SERVER_SIZES (records per file; default "200000 1000000"), BENCH_RUNS,
# BENCH_DATA, BENCH_GENERATOR as for run_bench.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${BENCH_SERVER_SIZES:-200000 1000000}"
runs="${BENCH_RUNS:-3}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

[ -x "$cli" ] || { echo "run_server_bench: $cli is missing; build it first" >&2; exit 2; }
for tool in "$pgbin/psql" mariadb /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "run_server_bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -f "$generator" ] || { echo "run_server_bench: no generator at $generator (set BENCH_GENERATOR)" >&2; exit 2; }

mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

export OSMERIN_TEST_PASSWORD="bench-$RANDOM-$RANDOM"
export OSMERIN_PASSWORD="$OSMERIN_TEST_PASSWORD" PGPASSWORD="$OSMERIN_TEST_PASSWORD"
pg_port=$("$root/tests/servers/throwaway_server.sh" postgresql $$ 14400)
maria_port=$("$root/tests/servers/throwaway_server.sh" mariadb $$ 14400)

psql_run() { "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U osmerin -d hr "$@"; }
maria_run() {
  mariadb --no-defaults --local-infile=1 -h 127.0.0.1 -P "$maria_port" -u osmerin \
    -p"$OSMERIN_TEST_PASSWORD" hr "$@"
}

# From the SQLite file of the rows: in folder OUT, one CSV file per table (NULL as the bare
# word NULL, every other value in double quotes, so that both loaders tell NULL from an
# empty text), each database's drops and creates (as osmerin-cli makes the tables), its
# loader's commands, its query of every row as text (each value's UTF-8 bytes in hex, N for
# NULL, one line per row), the same lines of the SQLite file (reference.txt) and each
# table's row count (counts.txt).
read -r -d '' prepare_program <<'PY' || true
import os, sqlite3, sys
db, out = sys.argv[1], sys.argv[2]
con = sqlite3.connect(db)
tables = [r[0] for r in con.execute(
    "select name from sqlite_master where type = 'table' and name like 'ZP\\_%' escape '\\' order by name")]
def q(dialect, name):
    c = '"' if dialect == "pg" else "`"
    return c + name.replace(c, c + c) + c
def lit(s):
    return "'" + s.replace("'", "''") + "'"
files = {k: open(os.path.join(out, k), "w", encoding="utf-8") for k in
         ("pg_ddl.sql", "maria_ddl.sql", "pg_load.sql", "maria_load.sql", "pg_rows.sql",
          "maria_rows.sql", "counts.txt")}
files["maria_ddl.sql"].write("SET NAMES utf8mb4;\n")
files["maria_load.sql"].write("SET NAMES utf8mb4;\n")
pg_rows, maria_rows = [], []
with open(os.path.join(out, "reference.txt"), "w", encoding="ascii") as ref:
    for t in tables:
        info = list(con.execute("select name, type from pragma_table_info(?)", (t,)))
        cols = [n for n, _ in info if n != "Talent_Id"]
        for d in ("pg", "maria"):
            lines = []
            for n, ty in info:
                if d == "maria" and ty == "text":
                    ty = "longtext"
                lines.append(q(d, n) + " " + ty)
            tail = " default charset=utf8mb4" if d == "maria" else ""
            files[d + "_ddl.sql"].write("drop table if exists %s;\ncreate table %s(%s)%s;\n" % (
                q(d, t), q(d, t), ", ".join(lines), tail))
        csv = os.path.join(out, t + ".csv")
        n = 0
        with open(csv, "w", encoding="utf-8", newline="") as f:
            for row in con.execute("select %s from %s" % (", ".join(q("pg", c) for c in cols), q("pg", t))):
                f.write(",".join("NULL" if v is None else '"' + v.replace('"', '""') + '"' for v in row))
                f.write("\n")
                ref.write(",".join([t] + ["N" if v is None else v.encode("utf-8").hex().upper() for v in row]))
                ref.write("\n")
                n += 1
        files["counts.txt"].write("%s %d\n" % (t, n))
        files["pg_load.sql"].write("\\copy %s(%s) from %s with (format csv, null 'NULL')\n" % (
            q("pg", t), ",".join(q("pg", c) for c in cols), lit(csv)))
        files["maria_load.sql"].write(
            "LOAD DATA LOCAL INFILE %s INTO TABLE %s CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' "
            "OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\\n' (%s);\n" % (
                lit(csv), q("maria", t), ",".join(q("maria", c) for c in cols)))
        pg_rows.append("select concat_ws(',', %s) from %s" % (", ".join(
            [lit(t)] + ["coalesce(upper(encode(convert_to(%s, 'UTF8'), 'hex')), 'N')" % q("pg", c)
                        for c in cols]), q("pg", t)))
        maria_rows.append("select concat_ws(',', %s) from %s" % (", ".join(
            [lit(t)] + ["coalesce(hex(%s), 'N')" % q("maria", c) for c in cols]), q("maria", t)))
files["pg_rows.sql"].write(" union all ".join(pg_rows) + ";\n")
files["maria_rows.sql"].write("SET NAMES utf8mb4;\n" + " union all ".join(maria_rows) + ";\n")
for f in files.values():
    f.close()
PY

ms_of() {  # runs CMD, sets ms to its wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >"$tmp/out" 2>"$tmp/err" || { echo "run_server_bench: failed: $*" >&2; cat "$tmp/err" >&2; exit 1; }
  t1=$(date +%s%N)
  ms=$(((t1 - t0) / 1000000))
}
sec() { awk -v m="$1" 'BEGIN { printf "%.2f s", m / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f s", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000 }'; }
spread() {  # ratios: "median (least–most)"
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f–%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}
digest() { LC_ALL=C sort -S 1G | md5sum | cut -d' ' -f1; }

rows=()
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  xml="$data/personnel-$n.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$generator" "$n" "$xml.part" && mv "$xml.part" "$xml"
  fi
  ref="$tmp/reference.db"
  rm -f "$ref"
  "$cli" import "$xml" --connection "Provider=SQLite;Data Source=$ref" >/dev/null 2>"$tmp/err" ||
    { echo "run_server_bench: the import into SQLite failed" >&2; cat "$tmp/err" >&2; exit 1; }
  python3 -c "$prepare_program" "$ref" "$tmp"
  reference=$(digest <"$tmp/reference.txt")
  rm -f "$tmp/reference.txt"
  pg_setting="Provider=PostgreSQL;Data Source=127.0.0.1,$pg_port;Initial Catalog=hr;User ID=osmerin"
  maria_setting="Provider=MariaDB;Data Source=127.0.0.1,$maria_port;Initial Catalog=hr;User ID=osmerin"
  sqlite_setting="Provider=SQLite;Data Source=$tmp/bench.db"
  declare -A best=() load=() peak=() same=() last=() times=() ratios=()
  keep() {
    local name=$1 at
    shift
    at=$(cut -d' ' -f1 /proc/loadavg)
    ms_of "$@"
    last[$name]=$ms
    times[$name]+=" $ms"
    if [ -z "${best[$name]:-}" ] || [ "$ms" -lt "${best[$name]}" ]; then
      best[$name]=$ms
      load[$name]=$at
    fi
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
  # Every table's row count, every round; in the first round every value too.
  check() {  # name, counts command, rows command, who
    local t want got
    while read -r t want; do
      got=$("$2" "$t")
      [ "$got" = "$want" ] || { echo "run_server_bench: $4 stored $got rows in $t, not $want" >&2; exit 1; }
    done <"$tmp/counts.txt"
    if [ "$round" -eq 0 ]; then
      [ "$("$3" | digest)" = "$reference" ] ||
        { echo "run_server_bench: the rows $4 stored differ from the import into SQLite" >&2; exit 1; }
      same[$1]=yes
    fi
  }
  pg_count() { psql_run -At -c "select count(*) from \"$1\""; }
  maria_count() { maria_run -N -e "select count(*) from \`$1\`"; }
  pg_rows() { psql_run -At -f "$tmp/pg_rows.sql"; }
  maria_rows() { maria_run -N -B <"$tmp/maria_rows.sql"; }
  pg_drop() { while read -r t _; do psql_run -c "set client_min_messages to warning" -c "drop table if exists \"$t\""; done <"$tmp/counts.txt"; }
  maria_drop() { while read -r t _; do maria_run -e "drop table if exists \`$t\`"; done <"$tmp/counts.txt"; }
  # One pair each round: osmerin-cli and the loader, which goes first in every other round;
  # the pair's ratio is kept.
  pair() {  # osmerin's key, the loader's key, then the two runs as functions
    local first=$3 second=$4
    if ((round % 2)); then first=$4 second=$3; fi
    "$first"
    "$second"
    ratios[$1]+=" $(ratio "${last[$1]}" "${last[$2]}")"
  }
  pg_osm() {
    pg_drop
    keep_osm osm_pg "$pg_setting"
    check osm_pg pg_count pg_rows "osmerin-cli (PostgreSQL)"
  }
  pg_copy() {
    psql_run -f "$tmp/pg_ddl.sql" >/dev/null
    keep copy psql_run -f "$tmp/pg_load.sql"
    check copy pg_count pg_rows "psql's \\copy"
  }
  maria_osm() {
    maria_drop
    keep_osm osm_maria "$maria_setting"
    check osm_maria maria_count maria_rows "osmerin-cli (MariaDB)"
  }
  maria_load() {
    maria_run <"$tmp/maria_ddl.sql"
    keep load maria_run <"$tmp/maria_load.sql"
    check load maria_count maria_rows "LOAD DATA"
  }
  for ((round = 0; round < runs; round++)); do
    echo "== $n records, round $((round + 1)) of $runs" >&2
    rm -f "$tmp/bench.db"
    keep_osm osm_sqlite "$sqlite_setting"
    pair osm_pg copy pg_osm pg_copy
    pair osm_maria load maria_osm maria_load
  done
  row() {  # database name, osmerin's key, the loader's key, the loader's name
    echo "| $1 | $n | $(sec "${best[$2]}"), median $(median ${times[$2]}) (load ${load[$2]}) | $((peak[$2] / 1024)) MB | $4: $(sec "${best[$3]}"), median $(median ${times[$3]}) (load ${load[$3]}) | $(ratio "${best[$2]}" "${best[$3]}") | $(spread ${ratios[$2]}) | ${same[$2]:-no}, ${same[$3]:-no} |"
  }
  rows+=("$(row "PostgreSQL $("$pgbin/postgres" --version | awk '{ print $3 }')" osm_pg copy '`\copy` CSV')")
  rows+=("$(row "MariaDB $(mariadbd --version 2>/dev/null | awk '{ print $3 }' | cut -d- -f1)" osm_maria load '`LOAD DATA LOCAL INFILE` CSV')")
  rows+=("| SQLite $(sqlite3 --version 2>/dev/null | cut -d' ' -f1) (for comparison) | $n | $(sec "${best[osm_sqlite]}"), median $(median ${times[osm_sqlite]}) (load ${load[osm_sqlite]}) | $((peak[osm_sqlite] / 1024)) MB | | | | |")
  rm -f "$tmp"/*.csv "$tmp/bench.db" "$ref"
  unset best load peak same last times ratios
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $(nproc) cores; load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
echo "Import into a server on the loopback: osmerin-cli import (reading the XML, drops, creates, rows) against the database's own bulk loader taking the same rows from CSV files into tables made beforehand; best and median of $runs rounds, each with the load average (1 minute) at the start of the best run; in each round the two run as a pair, the loader first in every other round, and the pairs' ratios are given as median (range)"
echo
echo "| database | records | osmerin-cli import | peak memory | bulk loader, same rows | best / best | pairs: osmerin / loader | rows equal to the SQLite import (osmerin, loader) |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
