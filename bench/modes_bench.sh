#!/usr/bin/env bash
# Benchmark figures for the import modes: osmerin-cli import --mode MODE of one personnel
# file (bench/gen_personnel.py) into SQLite, PostgreSQL and MariaDB, each mode against
# replace. Append and truncate run into the tables a replace has just made and filled with the
# same rows, as a daily import finds them: append adds a second copy, truncate deletes the rows
# and inserts them again. The upsert (key ID, and STREET,ZIP for the addresses) is timed in
# both of its cases: into tables it creates (every row new), and a second run of the same file
# into those (every row's key there: each row replaced by its key). The modes take turns within
# each round, so that a change of the machine's load falls on all of them alike. The servers
# are the throw-away ones of the tests (tests/servers/throwaway_server.sh), stopped when this
# script ends. Times are wall clock: the best of BENCH_RUNS rounds (default 3), its ratio to
# replace's best, and the range of the rounds. Prints a Markdown table.
#
#   bench/modes_bench.sh [BUILD_DIR]       (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_MODE_RECORDS (default 200000), BENCH_RUNS, BENCH_DATA.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
records="${BENCH_MODE_RECORDS:-200000}"
runs="${BENCH_RUNS:-3}"
[ -x "$cli" ] || { echo "modes_bench: $cli is missing; build it first" >&2; exit 2; }

mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
file="$data/personnel-$records.xml"
[ -f "$file" ] || python3 "$here/gen_personnel.py" "$records" "$file"

export OSMERIN_TEST_PASSWORD="bench-$RANDOM-$RANDOM"
export OSMERIN_PASSWORD="$OSMERIN_TEST_PASSWORD"
pg_port=$("$root/tests/servers/throwaway_server.sh" postgresql $$ 14400)
maria_port=$("$root/tests/servers/throwaway_server.sh" mariadb $$ 14400)
export HOME="$tmp/home"  # no settings file of the user's takes part
mkdir -p "$HOME"

declare -A setting=(
  [SQLite]="Provider=SQLite;Data Source=$tmp/modes.db"
  [PostgreSQL]="Provider=PostgreSQL;Data Source=127.0.0.1,$pg_port;Initial Catalog=hr;User ID=osmerin"
  [MariaDB]="Provider=MariaDB;Data Source=127.0.0.1,$maria_port;Initial Catalog=hr;User ID=osmerin"
)
key="ZP_PERSON=ID;ZP_ADDRESS=STREET,ZIP"

seconds() {  # the wall-clock seconds of one import
  local start end
  start=$(date +%s.%N)
  "$cli" import --connection "$1" "${@:2}" "$file" >"$tmp/out" 2>"$tmp/err" || {
    echo "modes_bench: osmerin-cli import ${*:2} failed:" >&2; cat "$tmp/out" "$tmp/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
drop_tables() {  # so that the upsert's first run creates them with their unique indexes
  case "$1" in
    SQLite) rm -f "$tmp/modes.db" ;;
    PostgreSQL) PGPASSWORD="$OSMERIN_TEST_PASSWORD" PGOPTIONS='-c client_min_messages=warning' "$pgbin/psql" -X -q -h 127.0.0.1 -p "$pg_port" \
                  -U osmerin -d hr -c 'drop table if exists "ZP_PERSON", "ZP_ADDRESS"' ;;
    MariaDB) mariadb --no-defaults -h 127.0.0.1 -P "$maria_port" -u osmerin \
               -p"$OSMERIN_TEST_PASSWORD" hr -e 'drop table if exists ZP_PERSON, ZP_ADDRESS' ;;
  esac
}

echo "Import modes, $records records ($(basename "$file")), best of $runs rounds (its ratio to"
echo "replace; the range of the rounds):"
echo
echo "| database | replace | append | truncate | upsert, new rows | upsert, replaced rows |"
echo "|---|---|---|---|---|---|"
cases=(replace append truncate upsert-new upsert-replaced)
for db in SQLite PostgreSQL MariaDB; do
  s="${setting[$db]}"
  declare -A times=()
  for ((r = 0; r < runs; r++)); do
    for c in replace append truncate; do
      seconds "$s" --mode replace >/dev/null  # the tables filled once with the same rows
      times[$c]+="$(seconds "$s" --mode "$c") "
    done
    # The upsert creates the tables, with their unique indexes, then replaces every row.
    drop_tables "$db"
    times[upsert-new]+="$(seconds "$s" --mode upsert --key "$key") "
    times[upsert-replaced]+="$(seconds "$s" --mode upsert --key "$key") "
  done
  base=$(printf '%s\n' ${times[replace]} | sort -n | head -n 1)
  row="| $db |"
  for c in "${cases[@]}"; do
    sorted=($(printf '%s\n' ${times[$c]} | sort -n))
    lo=${sorted[0]} hi=${sorted[${#sorted[@]} - 1]}
    row="$row $(printf '%.2f s' "$lo")"
    [ "$c" = replace ] || row="$row ($(printf '%.2f' "$(echo "$lo / $base" | bc -l)")×)"
    row="$row, $(printf '%.2f–%.2f' "$lo" "$hi") |"
  done
  unset times
  echo "$row"
done
