#!/usr/bin/env bash
# Benchmark figures for an import of many files against one file of the same records:
#   osmerin-cli import BIG.xml        against   osmerin-cli import PART-001.xml ... PART-N.xml
# into SQLite, and into the throw-away PostgreSQL and MariaDB servers
# (tests/servers/throwaway_server.sh, as bench/run_server_bench.sh starts them). The one file
# is bench/gen_personnel.py's RECORDS records; the parts are FILES files of RECORDS/FILES
# records each, written by the same generator with seeds 1 to FILES (so about the same bytes
# in all). With BENCH_LONG_EVERY=N every Nth record of each file holds a value too long for
# its column, which the database refuses with its row. The two imports take turns, the first
# of each pair alternating; times are wall clock; each pair's ratio is of the time per byte
# (many files against one). Prints the median times and the pairs' ratios as median (range).
#
#   bench/files_bench.sh [BUILD_DIR]       (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_FILES_RECORDS (default 1000000), BENCH_FILES (default 370), BENCH_PAIRS
# (default 5), BENCH_LONG_EVERY (default 0: none), BENCH_DATA, BENCH_DATABASES (default
# "sqlite postgresql mariadb").
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
records="${BENCH_FILES_RECORDS:-1000000}"
files="${BENCH_FILES:-370}"
pairs="${BENCH_PAIRS:-5}"
long="${BENCH_LONG_EVERY:-0}"
databases="${BENCH_DATABASES:-sqlite postgresql mariadb}"
generator="$root/bench/gen_personnel.py"

[ -x "$cli" ] || { echo "files_bench: $cli is missing; build it first" >&2; exit 2; }
mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

suffix=$([ "$long" -gt 0 ] && echo "-long$long" || true)
big="$data/personnel-$records$suffix.xml"
parts="$data/parts-$records-$files$suffix"
if [ ! -s "$big" ]; then
  echo "generating $big" >&2
  python3 "$generator" "$records" "$big.part" --long-every "$long" && mv "$big.part" "$big"
fi
if [ ! -f "$parts/done" ]; then
  echo "generating $files files in $parts" >&2
  rm -rf "$parts" && mkdir -p "$parts"
  per=$(((records + files - 1) / files))
  for ((k = 1; k <= files; k++)); do
    printf -v f "%s/part-%04d.xml" "$parts" "$k"
    python3 "$generator" "$per" "$f" --seed "$k" --long-every "$long"
  done
  touch "$parts/done"
fi
many=("$parts"/part-*.xml)
big_bytes=$(stat -c %s "$big")
many_bytes=$(cat "${many[@]}" | wc -c)

export OSMERIN_TEST_PASSWORD="bench-$RANDOM-$RANDOM"
export OSMERIN_PASSWORD="$OSMERIN_TEST_PASSWORD"
setting() {
  case "$1" in
  sqlite) echo "Provider=SQLite;Data Source=$tmp/bench.db" ;;
  postgresql) echo "Provider=PostgreSQL;Data Source=127.0.0.1,$pg_port;Initial Catalog=hr;User ID=osmerin" ;;
  mariadb) echo "Provider=MariaDB;Data Source=127.0.0.1,$maria_port;Initial Catalog=hr;User ID=osmerin" ;;
  esac
}
case " $databases " in *" postgresql "*) pg_port=$("$root/tests/servers/throwaway_server.sh" postgresql $$ 14400) ;; esac
case " $databases " in *" mariadb "*) maria_port=$("$root/tests/servers/throwaway_server.sh" mariadb $$ 14400) ;; esac

run() {  # database, files...; sets ms
  local db=$1 t0 t1 rc=0
  shift
  rm -f "$tmp/bench.db"
  t0=$(date +%s%N)
  "$cli" import "$@" --connection "$(setting "$db")" >"$tmp/out" 2>"$tmp/err" || rc=$?
  t1=$(date +%s%N)
  # 3: some rows were refused, as BENCH_LONG_EVERY asks.
  if [ "$rc" -ne 0 ] && ! { [ "$rc" -eq 3 ] && [ "$long" -gt 0 ]; }; then
    echo "files_bench: the import into $db failed ($rc)" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
  ms=$(((t1 - t0) / 1000000))
}
stats() {  # numbers on stdin: "median (min–max)"
  sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.2f (%.2f–%.2f)", m, v[1], v[NR] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f s", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000 }'; }

load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
rows=()
for db in $databases; do
  : >"$tmp/one" ; : >"$tmp/many"; : >"$tmp/ratio"
  for ((p = 0; p < pairs; p++)); do
    echo "== $db, pair $((p + 1)) of $pairs" >&2
    if ((p % 2 == 0)); then
      run "$db" "$big"; one=$ms
      run "$db" "${many[@]}"; m=$ms
    else
      run "$db" "${many[@]}"; m=$ms
      run "$db" "$big"; one=$ms
    fi
    echo "$one" >>"$tmp/one"
    echo "$m" >>"$tmp/many"
    awk -v a="$m" -v b="$one" -v ab="$many_bytes" -v bb="$big_bytes" 'BEGIN { print (a / ab) / (b / bb) }' >>"$tmp/ratio"
  done
  rows+=("| $db | $(median <"$tmp/one") | $(median <"$tmp/many") | $(stats <"$tmp/ratio") |")
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $(nproc) cores; load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
echo "One file of $records records ($big_bytes bytes) against ${#many[@]} files of the same generator ($many_bytes bytes in all)$([ "$long" -gt 0 ] && echo ", every ${long}th record refused for a long value"); $pairs alternating pairs, median time of each, and each pair's time per byte of the many files against the one file as median (range)"
echo
echo "| database | one file | ${#many[@]} files | per byte, many / one |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
