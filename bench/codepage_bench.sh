#!/usr/bin/env bash
# What reading a file in a Windows code page costs: the same personnel export loaded
# (osmerin-cli tree --summary) as UTF-8, as GBK (read with code page 936 by Osmerin's own
# decoder) and as GB18030 (the same bytes under a label that libxml2's standard converter
# reads), with xmllint --noout --stream on the GBK file as libxml2's bare parse through its
# own converter. Times are wall clock and user CPU of the best of BENCH_RUNS rounds.
#
#   bench/codepage_bench.sh [BUILD_DIR]     (BUILD_DIR holds cli/osmerin-cli)
#
# Environment: BENCH_RECORDS (default 200000), BENCH_RUNS (default 3), BENCH_DATA (where
# generated files go; default BUILD_DIR/bench-data), BENCH_GENERATOR (gen_personnel.py).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
n="${BENCH_RECORDS:-200000}"
runs="${BENCH_RUNS:-3}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"

[ -x "$cli" ] || { echo "codepage_bench: $cli is missing; build it first" >&2; exit 2; }
[ -f "$generator" ] || { echo "codepage_bench: no generator at $generator" >&2; exit 2; }
mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

utf8="$data/personnel-$n.xml"
gbk="$data/personnel-$n-gbk.xml"
gb18030="$data/personnel-$n-gb18030.xml"
[ -s "$utf8" ] || { python3 "$generator" "$n" "$utf8.part" && mv "$utf8.part" "$utf8"; }
[ -s "$gbk" ] || { python3 "$generator" "$n" "$gbk.part" --encoding GBK && mv "$gbk.part" "$gbk"; }
[ -s "$gb18030" ] || sed '1s/encoding="GBK"/encoding="GB18030"/' "$gbk" >"$gb18030"
head -c 100 "$gbk" | grep -q 'encoding="GBK"' || { echo "codepage_bench: $gbk is not labelled GBK" >&2; exit 1; }

# run NAME CMD...: one run; best_ms[NAME] and best_user[NAME] keep the fastest.
declare -A best_ms best_user
run() {
  local name=$1 t0 t1 w
  shift
  t0=$(date +%s%N)
  /usr/bin/time -f "%U" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || {
    echo "codepage_bench: failed: $*" >&2
    cat "$tmp/err" >&2
    exit 1
  }
  t1=$(date +%s%N)
  w=$(((t1 - t0) / 1000000))
  if [ -z "${best_ms[$name]:-}" ] || [ "$w" -lt "${best_ms[$name]}" ]; then
    best_ms[$name]=$w
    best_user[$name]=$(tail -n 1 "$tmp/time")
  fi
}

for ((round = 0; round < runs; round++)); do
  run utf8 "$cli" tree --summary "$utf8"
  run gbk "$cli" tree --summary "$gbk"
  run gb18030 "$cli" tree --summary "$gb18030"
  run xmllint xmllint --noout --stream "$gbk"
done

sec() { awk -v m="$1" 'BEGIN { printf "%.2f s", m / 1000 }'; }
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| $n records | file | wall | user CPU |"
echo "|---|---|---|---|"
echo "| osmerin load, UTF-8 | $(($(stat -c %s "$utf8") / 1000000)) MB | $(sec "${best_ms[utf8]}") | ${best_user[utf8]} s |"
echo "| osmerin load, GBK (code page 936) | $(($(stat -c %s "$gbk") / 1000000)) MB | $(sec "${best_ms[gbk]}") | ${best_user[gbk]} s |"
echo "| osmerin load, GB18030 (libxml2's converter) | $(($(stat -c %s "$gb18030") / 1000000)) MB | $(sec "${best_ms[gb18030]}") | ${best_user[gb18030]} s |"
echo "| xmllint --stream, GBK (libxml2's converter) | $(($(stat -c %s "$gbk") / 1000000)) MB | $(sec "${best_ms[xmllint]}") | ${best_user[xmllint]} s |"
