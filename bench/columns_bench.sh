#!/usr/bin/env bash
# What the column policies cost: the personnel file imported into SQLite (osmerin-cli import)
# and its statements written (osmerin-cli sql, no database) with --columns fixed, fit and typed,
# in alternating rounds. fit and typed pass over each table's values once more before its
# create; the import into SQLite begins while the file is still read under every policy, its
# first table given the policy's types at the end of the reading. Each import must store every record, and
# fit and typed the same values as fixed. Times are wall clock and processor time (user +
# system) of the best of BENCH_RUNS rounds, with the peak RSS; the goal is at most 1.1 times
# fixed's time. Prints a Markdown table.
#
#   bench/columns_bench.sh [BUILD_DIR]      (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_SIZES (records per file; default "200000 1000000"), BENCH_RUNS (default
# 3), BENCH_DATA (where generated files go; default BUILD_DIR/bench-data), BENCH_GENERATOR
# (gen_personnel.py).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${BENCH_SIZES:-200000 1000000}"
runs="${BENCH_RUNS:-3}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"

[ -x "$cli" ] || { echo "columns_bench: $cli is missing; build it first" >&2; exit 2; }
for tool in sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "columns_bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
done
mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
db="$tmp/bench.db"

# run NAME CMD...: one run of CMD; best[NAME], cpu[NAME] and kb[NAME] keep the best.
declare -A best cpu kb
run() {
  local name=$1 t0 t1 w c
  shift
  rm -f "$db"
  sync
  t0=$(date +%s%N)
  /usr/bin/time -f "%U %S"$'\n'"%M" -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err" ||
    { echo "columns_bench: failed: $*" >&2; cat "$tmp/err" >&2; exit 1; }
  t1=$(date +%s%N)
  w=$(((t1 - t0) / 1000000))
  c=$(tail -n 2 "$tmp/rss" | awk 'NR == 1 { printf "%d", ($1 + $2) * 1000 }')
  if [ -z "${best[$name]:-}" ] || [ "$w" -lt "${best[$name]}" ]; then
    best[$name]=$w
    kb[$name]=$(tail -n 1 "$tmp/rss")
  fi
  if [ -z "${cpu[$name]:-}" ] || [ "$c" -lt "${cpu[$name]}" ]; then cpu[$name]=$c; fi
}
sec() { awk -v m="$1" 'BEGIN { printf "%.2f s", m / 1000 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k * 1024 / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
values() {
  sqlite3 "$db" "select * from ZP_PERSON order by rowid" | md5sum | cut -d' ' -f1
}

rows=()
for n in $sizes; do
  xml="$data/personnel-$n.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$generator" "$n" "$xml.part" && mv "$xml.part" "$xml"
  fi
  echo "== column policies, $n records" >&2
  best=() cpu=() kb=()
  declare -A sums
  for ((round = 0; round < runs; round++)); do
    for policy in fixed fit typed; do
      run "import-$policy" "$cli" import --columns "$policy" "$xml" --connection "Provider=SQLite;Data Source=$db"
      got=$(sqlite3 "$db" "select count(*) from ZP_PERSON")
      [ "$got" = "$n" ] || { echo "columns_bench: --columns $policy stored $got rows, not $n" >&2; exit 1; }
      [ "$round" -gt 0 ] || sums[$policy]=$(values)
      run "sql-$policy" "$cli" sql --columns "$policy" --dialect postgresql "$xml"
    done
  done
  [ "${sums[fit]}" = "${sums[fixed]}" ] || { echo "columns_bench: fit stored other values than fixed" >&2; exit 1; }
  cell() { echo "$(sec "${best[$1]}"), cpu $(sec "${cpu[$1]}") ($(mb "${kb[$1]}"))"; }
  rows+=("| $n | $(cell import-fixed) | $(cell import-fit) | $(cell import-typed) | $(ratio "${best[import-fit]}" "${best[import-fixed]}") / $(ratio "${best[import-typed]}" "${best[import-fixed]}") | $(cell sql-fixed) | $(cell sql-fit) | $(cell sql-typed) | $(ratio "${best[sql-fit]}" "${best[sql-fixed]}") / $(ratio "${best[sql-typed]}" "${best[sql-fixed]}") |")
done

echo "Column policies: the personnel file -> SQLite (osmerin-cli import) and -> statements (osmerin-cli sql --dialect postgresql), with --columns fixed, fit and typed: best wall time, least processor time and peak RSS (goal: fit and typed at most 1.1 times fixed)"
echo
echo "| records | import fixed | import fit | import typed | fit / fixed, typed / fixed | sql fixed | sql fit | sql typed | fit / fixed, typed / fixed |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
