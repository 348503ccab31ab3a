#!/usr/bin/env bash
# Import into SQL Server at network speed: osmerin-cli import into the TDS test peer
# (tests/tds/tds_peer.py), one insert per request (Batch Inserts=False) against batches, with
# the peer waiting 0, 1 and 10 ms before every answer to stand in for a network round trip.
# Prints a Markdown table: wall time, rows per second, peak RSS (GNU time) and the share of
# the wall time the peer itself spent on the CPU (near 100 %: the Python peer is the limit,
# not the client or the round trips).
#
#   bench/tds_bench.sh [BUILD_DIR]          (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_TDS_SIZES (records per file; default "20000 200000"), BENCH_DELAYS
# (ms per answer; default "0 1 10"), BENCH_SINGLE_MAX (the most records one by one is given;
# default 20000), BENCH_SINGLE_SLOW_MAX (the same at 10 ms or more; default 2000), BENCH_REPEAT
# (batched runs per cell, the fastest kept, since a run of a few seconds on a shared machine
# varies by a third; default 3), BENCH_DATA, BENCH_GENERATOR as for run_bench.sh.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
peer="$root/tests/tds/tds_peer.py"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${BENCH_TDS_SIZES:-20000 200000}"
delays="${BENCH_DELAYS:-0 1 10}"
single_max="${BENCH_SINGLE_MAX:-20000}"
single_slow_max="${BENCH_SINGLE_SLOW_MAX:-2000}"
repeat="${BENCH_REPEAT:-3}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"

[ -x "$cli" ] || { echo "tds_bench: $cli is missing; build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "tds_bench: GNU time is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
[ -f "$generator" ] || { echo "tds_bench: no generator at $generator (set BENCH_GENERATOR)" >&2; exit 2; }

mkdir -p "$data"
tmp="$(mktemp -d)"
peer_pid=""
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

file_of() {
  local xml="$data/personnel-$1.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$generator" "$1" "$xml.part" && mv "$xml.part" "$xml"
  fi
  echo "$xml"
}

# CPU time (ms) the peer has used so far.
peer_cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) * 1000 / hz }' "/proc/$peer_pid/stat"
}

# run XML DELAY KEYS: one import into a fresh peer; sets ms, kb, rows, cpu_ms.
run() {
  local xml=$1 delay=$2 keys=$3
  # A Chinese database (code page 936), so that the personnel file's values go in as they are.
  cat >"$tmp/rules.json" <<EOF
{"answer_delay_ms": $delay,
 "results": [{"contains": "COLLATIONPROPERTY", "rows": [["936"]], "columns": [""]}]}
EOF
  rm -f "$tmp/port"
  python3 "$peer" --rules "$tmp/rules.json" --port-file "$tmp/port" --idle-timeout 120 \
    --lifetime 3600 >/dev/null 2>&1 &
  peer_pid=$!
  for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
  [ -s "$tmp/port" ] || { echo "tds_bench: the peer did not start" >&2; exit 1; }
  local setting="Provider=SQLOLEDB.1;User ID=sa;Password=pw;Initial Catalog=Bench;Data Source=127.0.0.1,$(cat "$tmp/port");Connect Timeout=15$keys"
  local cpu0 t0 t1
  cpu0=$(peer_cpu_ms)
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$tmp/rss" "$cli" import "$xml" --connection "$setting" \
    >"$tmp/out" 2>"$tmp/err" || true
  t1=$(date +%s%N)
  cpu_ms=$(($(peer_cpu_ms) - cpu0))
  kill "$peer_pid" 2>/dev/null || true
  wait "$peer_pid" 2>/dev/null || true
  peer_pid=""
  ms=$(((t1 - t0) / 1000000))
  kb=$(tail -n 1 "$tmp/rss")
  rows=$(grep -o '插入记录 [0-9]* 条' "$tmp/out" | grep -o '[0-9]*' || echo 0)
  if ! grep -q '失败语句 0 条' "$tmp/out"; then
    echo "tds_bench: the import did not go through:" >&2
    cat "$tmp/out" "$tmp/err" >&2
    exit 1
  fi
}

sec() { awk -v m="$1" 'BEGIN { printf "%.2f s", m / 1000 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k * 1024 / 1e6 }'; }
per_s() { awk -v r="$1" -v m="$2" 'BEGIN { if (m > 0) printf "%.0f", r * 1000 / m; else printf "-" }'; }
pct() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f %%", 100 * a / b; else printf "-" }'; }

table=()
declare -A fast0
for n in $sizes; do
  xml=$(file_of "$n")
  for d in $delays; do
    limit=$single_max
    [ "$d" -ge 10 ] && limit=$single_slow_max
    [ "$n" -lt "$limit" ] && limit=$n
    echo "== $n records, $d ms per answer" >&2
    run "$(file_of "$limit")" "$d" ";Batch Inserts=False"
    s_ms=$ms s_rows=$rows s_kb=$kb s_cpu=$cpu_ms
    f_ms=""
    for _ in $(seq "$repeat"); do
      run "$xml" "$d" ""
      if [ -z "$f_ms" ] || [ "$ms" -lt "$f_ms" ]; then
        f_ms=$ms f_rows=$rows f_kb=$kb f_cpu=$cpu_ms
      fi
    done
    [ "$d" = 0 ] && fast0[$n]=$f_ms
    speedup=$(awk -v a="$(per_s "$f_rows" "$f_ms")" -v b="$(per_s "$s_rows" "$s_ms")" 'BEGIN { printf "%.0f", a / b }')
    vs0=$(awk -v a="$f_ms" -v b="${fast0[$n]:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
    table+=("| $n | $d ms | $s_rows rows: $(sec "$s_ms"), $(per_s "$s_rows" "$s_ms")/s, $(mb "$s_kb"), peer CPU $(pct "$s_cpu" "$s_ms") | $f_rows rows: $(sec "$f_ms"), $(per_s "$f_rows" "$f_ms")/s, $(mb "$f_kb"), peer CPU $(pct "$f_cpu" "$f_ms") | $speedup | $vs0 |")
  done
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
echo "Import into the TDS test peer: one insert per request (Batch Inserts=False) against batches of up to 1,000 inserts (the fastest of $repeat runs) (target: at 1 ms per answer at least 50 times faster; at 10 ms within twice the time at 0 ms). Each cell: rows inserted, wall time, rows per second, peak RSS of osmerin-cli, and the peer's own CPU time as a share of the wall time."
echo
echo "| records | per answer | one by one | batches | speed-up (rows/s) | batches: time / time at 0 ms |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
