#!/usr/bin/env bash
# The reading on several threads: osmerin-cli import into SQLite with --threads 1, 2, 4 and as
# many as the machine has cores, each against xmllint --noout --stream FILE run in the same
# round (the order of the tools turns from round to round, so that none always runs after the
# same one): each run's ratio to that round's xmllint, as median (range) over the rounds.
# Every import must store the same rows (a checksum of the table). Then the same on two cores
# only (taskset): --threads 2 against --threads 1, the pair's ratio per round.
#
#   bench/threads_bench.sh [BUILD_DIR]      (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: THREADS_SIZES (records per personnel file; default "200000 1000000"),
# THREADS_RUNS (rounds; default 5), BENCH_DATA (where the files go; default
# BUILD_DIR/bench-data), BENCH_GENERATOR (gen_personnel.py).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${THREADS_SIZES:-200000 1000000}"
runs="${THREADS_RUNS:-5}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"
[ -x "$cli" ] || { echo "threads_bench: $cli is missing; build it first (./benchmark does)" >&2; exit 2; }
for tool in xmllint sqlite3 taskset; do
  command -v "$tool" >/dev/null || { echo "threads_bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
done

mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
db="$tmp/bench.db"
cores=$(nproc)
counts="1 2 4 $cores"
[ "$cores" -gt 4 ] || counts="1 2 $cores"

# seconds CMD...: runs CMD, prints its wall time in seconds.
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>"$tmp/err" || { echo "threads_bench: failed: $*" >&2; cat "$tmp/err" >&2; exit 1; }
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
# stats V...: "median (min-max)", two decimals.
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rows_sum() { sqlite3 "$db" "select * from ZP_PERSON order by rowid" | md5sum | cut -d' ' -f1; }
# import THREADS [TASKSET...]: one import; `last` its seconds. The rows are checked against
# the first import's.
import() {
  local t=$1
  shift
  rm -f "$db"
  sync
  local s
  s=$(seconds "$@" "$cli" import --quiet --threads "$t" "$xml" --connection "Provider=SQLite;Data Source=$db")
  local sum
  sum=$(rows_sum)
  if [ -z "$first_sum" ]; then
    first_sum=$sum
  elif [ "$sum" != "$first_sum" ]; then
    echo "threads_bench: --threads $t stored other rows than the first import" >&2
    exit 1
  fi
  last=$s
}

rows=()
two_rows=()
for n in $sizes; do
  xml="$data/personnel-$n.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$generator" "$n" "$xml.part" && mv "$xml.part" "$xml"
  fi
  echo "== $n records, $runs rounds" >&2
  first_sum=""
  declare -A ratios=() times=()
  lints=()
  tools=(xmllint $counts)
  for ((round = 0; round < runs; round++)); do
    declare -A took=()
    k=${#tools[@]}
    for ((j = 0; j < k; j++)); do
      tool=${tools[$(((j + round) % k))]}
      if [ "$tool" = xmllint ]; then
        took[xmllint]=$(seconds xmllint --noout --stream "$xml")
      else
        import "$tool"
        took[$tool]=$last
      fi
    done
    lints+=("${took[xmllint]}")
    for t in $counts; do
      ratios[$t]+=" $(awk -v a="${took[$t]}" -v b="${took[xmllint]}" 'BEGIN { printf "%.4f", a / b }')"
      times[$t]+=" ${took[$t]}"
    done
  done
  line="| $n | $(awk -v b="$(stat -L -c %s "$xml")" 'BEGIN { printf "%.0f MiB", b / 1048576 }') | $(median "${lints[@]}") s"
  for t in $counts; do
    # shellcheck disable=SC2086
    line+=" | $(median ${times[$t]}) s, $(stats ${ratios[$t]})"
  done
  rows+=("$line |")

  # Two cores: --threads 2 against --threads 1, alternating.
  two=$(taskset -c -p $$ | awk -F': ' '{ print $2 }' | cut -d, -f1 | cut -d- -f1)
  pair="$two,$((two + 1))"
  one_s=() two_s=() pair_r=()
  for ((round = 0; round < runs; round++)); do
    if [ $((round % 2)) -eq 0 ]; then
      import 1 taskset -c "$pair"; a=$last; import 2 taskset -c "$pair"; b=$last
    else
      import 2 taskset -c "$pair"; b=$last; import 1 taskset -c "$pair"; a=$last
    fi
    one_s+=("$a") two_s+=("$b")
    pair_r+=("$(awk -v a="$b" -v b="$a" 'BEGIN { printf "%.4f", a / b }')")
  done
  two_rows+=("| $n | $(median "${one_s[@]}") s | $(median "${two_s[@]}") s | $(stats "${pair_r[@]}") |")
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "The reading on several threads: osmerin-cli import into SQLite with --threads N, against xmllint --noout --stream in the same round ($runs rounds, the order turning): median time, and the ratio to xmllint as median (range) (target: at most 0.35 with 4 threads or more)"
echo
header="| records | file | xmllint --stream"
sep="|---|---|---"
for t in $counts; do header+=" | --threads $t"; sep+="|---"; done
echo "$header |"
echo "$sep|"
printf '%s\n' "${rows[@]}"
echo
echo "On two cores (taskset): --threads 2 against --threads 1, alternating; the ratio per pair as median (range) (target: at most 1)"
echo
echo "| records | --threads 1 | --threads 2 | 2 / 1 |"
echo "|---|---|---|---|"
printf '%s\n' "${two_rows[@]}"
