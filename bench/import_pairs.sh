#!/usr/bin/env bash
# The streaming import into SQLite (osmerin-cli import FILE --connection "Provider=SQLite;...")
# against libxml2's streaming reader (xmllint --noout --stream FILE), in pairs of runs whose
# first run alternates, so that neither tool always comes first after the other's work: the
# median time of each, and each pair's ratio as median (range). On a machine others share,
# a pair's two runs meet about the same load, which the best of separate rounds does not.
#
#   bench/import_pairs.sh [BUILD_DIR]     (BUILD_DIR holds cli/osmerin-cli; default build-bench)
#
# Environment: BENCH_PAIR_SIZES (records per personnel file; default "20000 200000 1000000"),
# BENCH_PAIRS (pairs per size; default 9), BENCH_DATA (where the generated files are; default
# BUILD_DIR/bench-data, as bench/run_bench.sh writes them). Each import must store every record,
# and the first stores the same rows as every later one.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${BENCH_PAIR_SIZES:-20000 200000 1000000}"
pairs="${BENCH_PAIRS:-9}"
[ -x "$cli" ] || { echo "import_pairs: $cli is missing; build it first" >&2; exit 2; }
for tool in xmllint sqlite3; do
  command -v "$tool" >/dev/null || { echo "import_pairs: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
done
mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
db="$tmp/bench.db"

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'; }
median() { local f=$1; shift; printf '%s\n' "$@" | sort -g | awk -v f="$f" '{ v[NR] = $1 } END { printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rows_sum() { sqlite3 "$db" "select * from ZP_PERSON order by rowid" | md5sum | cut -d' ' -f1; }

rows=()
loads=()
before="$(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  xml="$data/personnel-$n.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$here/gen_personnel.py" "$n" "$xml.part" && mv "$xml.part" "$xml"
  fi
  echo "== $n records, $pairs pairs (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  lint_s=() import_s=() ratios=() sum=""
  for ((p = 0; p < pairs; p++)); do
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    for which in $([ $((p % 2)) -eq 0 ] && echo "xmllint import" || echo "import xmllint"); do
      if [ "$which" = xmllint ]; then
        t0=$(now); xmllint --noout --stream "$xml"; t1=$(now)
        lint=$(secs "$t0" "$t1")
      else
        rm -f "$db"; sync
        t0=$(now)
        "$cli" import "$xml" --connection "Provider=SQLite;Data Source=$db" >/dev/null 2>"$tmp/err" ||
          { cat "$tmp/err" >&2; exit 1; }
        t1=$(now)
        imp=$(secs "$t0" "$t1")
        got=$(sqlite3 "$db" "select count(*) from ZP_PERSON")
        [ "$got" = "$n" ] || { echo "import_pairs: the import stored $got rows, not $n" >&2; exit 1; }
        if [ -z "$sum" ]; then sum=$(rows_sum); fi
      fi
    done
    [ "$p" -ne 1 ] || [ "$(rows_sum)" = "$sum" ] || { echo "import_pairs: two imports stored different rows" >&2; exit 1; }
    lint_s+=("$lint") import_s+=("$imp")
    ratios+=("$(awk -v a="$imp" -v b="$lint" 'BEGIN { printf "%.4f", a / b }')")
    echo "   pair $p: xmllint $lint s, import $imp s" >&2
  done
  rows+=("| $n | $(awk -v b="$(stat -L -c %s "$xml")" 'BEGIN { printf "%.0f MiB", b / 1048576 }') | $(median %.2f "${lint_s[@]}") s | $(median %.2f "${import_s[@]}") s | $(stats "${ratios[@]}") |")
done

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo
echo "Machine: $cpu, $(nproc) cores; $(. /etc/os-release && echo "$PRETTY_NAME"); libxml2 $(xmllint --version 2>&1 | awk 'NR == 1 { print $NF }'), sqlite3 $(sqlite3 --version | cut -d' ' -f1)."
echo "Load average before / after: $before / $(cut -d' ' -f1-3 /proc/loadavg); at the pairs' starts $(median %.1f "${loads[@]}") median ($(printf '%s\n' "${loads[@]}" | sort -g | head -1)-$(printf '%s\n' "${loads[@]}" | sort -g | tail -1))."
echo
echo "osmerin-cli import into SQLite against xmllint --noout --stream, $pairs alternating pairs: medians, and each pair's ratio as median (range) (target: at most 0.65 from 200k records up, at most 1.0 at 20k)"
echo
echo "| records | file | xmllint --stream | import into SQLite | import / xmllint |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
