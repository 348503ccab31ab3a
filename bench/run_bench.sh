#!/usr/bin/env bash
# Benchmark figures for personnel files of 20k, 200k and 1M records, side by side with what a
# user would run instead:
#   load (parse + tree)   osmerin-cli tree --summary FILE   against  xmllint --noout --stream FILE
#                         (libxml2's bare streaming parse), peak RSS against the file's size;
#   harvest + statements  in process (osmerin-bench), every insert statement's text built;
#   XML -> SQLite         osmerin-cli import FILE           against  sqlite3 running the same
#                         statements in one transaction, and pandas read_xml + to_sql;
#   attributes mode       osmerin-cli import --attributes on records of three attributes
#                         against the same records as child elements, without the mode;
#   nested mode           osmerin-cli import --nested and the import from the tree with it
#                         (every 50th person holds an address record) against each without.
# Times are wall clock, the best of BENCH_RUNS runs (taken in rounds of one run of each tool);
# peak RSS is GNU time's maximum resident set size of that run. Prints Markdown tables.
#
#   bench/run_bench.sh [BUILD_DIR]          (BUILD_DIR holds cli/osmerin-cli, bench/osmerin-bench)
#
# Environment: BENCH_SIZES (records per file; default "20000 200000 1000000"; a file of 5M
# records takes 2.8 GB of disk and the import from the tree about 5 GB of memory), BENCH_RUNS
# (default 3; files of 50k records or fewer run 5 times, pandas beyond 20k records once),
# BENCH_DATA (where generated files go; default BUILD_DIR/bench-data, which git ignores),
# BENCH_PANDAS_MAX (the largest file pandas is given; default 200000, as pandas needs about
# 10 GB and minutes for 1M records), BENCH_PYTHON (a Python with pandas; default
# /usr/bin/python3), BENCH_GENERATOR (gen_personnel.py), BENCH_ATTRIBUTE_SIZES (records per
# file of the attributes mode's row; default 200000; empty: no such row), BENCH_NESTED_SIZES
# (records per personnel file of the nested mode's row; default 200000; empty: no such row),
# BENCH_GZIP_SIZES (records per file of the compressed row; default 200000; empty: no such row),
# BENCH_WINDOW_SIZES (records per personnel file of the window's load; default 1000000; empty:
# no such table), BENCH_WINDOW_RUNS (pairs of runs for it; default 7).
#
# The window's load: pairs of runs, in turn, of xmllint --noout --stream FILE and of the load
# the window runs (ParseXMLFile and CommitLoad, timed inside osmerin-bench --phase load), each
# pair's ratio, and the process's peak RSS against the file's size; the median and the range
# of each over the pairs (the first run of a pair alternates, so that neither tool always
# comes first after the other's work).
#
# The compressed row: the personnel file gzip-compressed (gzip -6) against the plain file,
# each loaded (osmerin-cli tree --summary) and imported into SQLite (osmerin-cli import), and
# against zcat FILE.gz | xmllint --noout --stream -, which decompresses on a core of its own
# as osmerin's reading ahead does.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
inproc="$build/bench/osmerin-bench"
data="${BENCH_DATA:-$build/bench-data}"
sizes="${BENCH_SIZES:-20000 200000 1000000}"
runs="${BENCH_RUNS:-3}"
pandas_max="${BENCH_PANDAS_MAX:-200000}"
python="${BENCH_PYTHON:-/usr/bin/python3}"
generator="${BENCH_GENERATOR:-$root/bench/gen_personnel.py}"
attribute_sizes="${BENCH_ATTRIBUTE_SIZES-200000}"
nested_sizes="${BENCH_NESTED_SIZES-200000}"
gzip_sizes="${BENCH_GZIP_SIZES-200000}"
window_sizes="${BENCH_WINDOW_SIZES-1000000}"
window_runs="${BENCH_WINDOW_RUNS:-7}"

for tool in "$cli" "$inproc"; do
  [ -x "$tool" ] || { echo "run_bench: $tool is missing; build it first (./benchmark does)" >&2; exit 2; }
done
for tool in xmllint sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run_bench: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
done
[ -f "$generator" ] || { echo "run_bench: no generator at $generator (set BENCH_GENERATOR)" >&2; exit 2; }
have_pandas=1
"$python" -c "import pandas, lxml" 2>/dev/null || have_pandas=0

mkdir -p "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
db="$tmp/bench.db"

# timed N CMD...: runs CMD N times (running $prepare before each) and sets `ms` to the best
# wall time in milliseconds, `kb` to that run's peak RSS in KiB and `cpu` to the least
# processor time (user + system, ms) of the runs. Output goes to $tmp/out.
# With allow_fail=1 a non-zero exit is accepted (sqlite3 reports the drop of a table that
# does not exist yet, and goes on).
timed() {
  local n=$1
  shift
  ms=""
  kb=""
  cpu=""
  local i t0 t1 w c
  for ((i = 0; i < n; i++)); do
    if [ -n "${prepare:-}" ]; then eval "$prepare"; fi
    t0=$(date +%s%N)
    if ! /usr/bin/time -f "%U %S"$'\n'"%M" -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err"; then
      if [ "${allow_fail:-0}" != 1 ]; then
        echo "run_bench: failed: $*" >&2
        cat "$tmp/err" >&2
        exit 1
      fi
    fi
    t1=$(date +%s%N)
    w=$(((t1 - t0) / 1000000))
    c=$(tail -n 2 "$tmp/rss" | awk 'NR == 1 { printf "%d", ($1 + $2) * 1000 }')
    if [ -z "$cpu" ] || [ "$c" -lt "$cpu" ]; then cpu=$c; fi
    if [ -z "$ms" ] || [ "$w" -lt "$ms" ]; then
      ms=$w
      kb=$(tail -n 1 "$tmp/rss")
    fi
  done
}

# keep NAME CMD...: one timed run of CMD; best[NAME] and best_kb[NAME] keep the best run.
keep() {
  local name=$1
  shift
  timed 1 "$@"
  if [ -z "${best[$name]:-}" ] || [ "$ms" -lt "${best[$name]}" ]; then
    best[$name]=$ms
    best_kb[$name]=$kb
  fi
  if [ -z "${best_cpu[$name]:-}" ] || [ "$cpu" -lt "${best_cpu[$name]}" ]; then
    best_cpu[$name]=$cpu
  fi
}

rows_in() { sqlite3 "$db" "select count(*) from ZP_PERSON" 2>/dev/null || echo 0; }
# Every row's values, as one checksum: the imports must store the same, not just as many.
rows_sum() { sqlite3 "$db" "select * from ZP_PERSON order by rowid" | md5sum | cut -d' ' -f1; }
sec() { awk -v m="$1" 'BEGIN { printf "%.2f s", m / 1000 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k * 1024 / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

load_rows=()
import_rows=()
attribute_rows=()
nested_rows=()
check_rows=()
notes=()
uptime_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# What the processes take before any data: a load of the smallest example.
timed 1 "$cli" tree --summary "$root/examples/staff.xml"
base_cli_kb=$kb
timed 1 xmllint --noout --stream "$root/examples/staff.xml"
base_xmllint_kb=$kb

# personnel_file N: the personnel file of N records, written first when missing.
personnel_file() {
  local xml="$data/personnel-$1.xml"
  if [ ! -s "$xml" ]; then
    echo "generating $xml" >&2
    python3 "$generator" "$1" "$xml.part" && mv "$xml.part" "$xml"
  fi
  echo "$xml"
}

for n in $sizes; do
  xml=$(personnel_file "$n")
  bytes=$(stat -L -c %s "$xml")
  r=$runs
  [ "$n" -le 50000 ] && [ "$r" -lt 5 ] && r=5
  echo "== $n records ($(mb $((bytes / 1024))))" >&2

  # The same statements for sqlite3: statements end at their GO line, and SQLite writes
  # "insert into".
  sql="$data/personnel-$n.sql"
  { echo "BEGIN;"
    "$cli" sql "$xml" 2>/dev/null | sed -e 's/^GO\r$/;/' -e 's/^insert \[/insert into [/'
    echo "COMMIT;"; } >"$sql"

  # Rounds of one run of each tool, so that a burst of other work on the machine falls on
  # all of them alike; each keeps its best run.
  unset best best_kb best_cpu
  declare -A best best_kb best_cpu
  for ((round = 0; round < r; round++)); do
    allow_fail=0 prepare=""
    keep xmllint xmllint --noout --stream "$xml"
    keep load "$cli" tree --summary "$xml"
    nodes=$(awk '$1 == "nodes" { print $2 }' "$tmp/out")

    # Harvest and statements in process.
    "$inproc" "$xml" --phase statements >"$tmp/inproc"
    w=$(awk '$1 == "harvest_s" { h = $2 } $1 == "statements_s" { s = $2 } END { printf "%d", (h + s) * 1000 + 0.5 }' "$tmp/inproc")
    if [ -z "${best[harvest]:-}" ] || [ "$w" -lt "${best[harvest]}" ]; then best[harvest]=$w; fi
    # The check of every value against a database's code page, from the same run.
    for key in statements_s statements_cp936_s check_cp936_s check_cp1252_s; do
      w=$(awk -v k="$key" '$1 == k { printf "%d", $2 * 1000 + 0.5 }' "$tmp/inproc")
      if [ -z "${best[$key]:-}" ] || [ "$w" -lt "${best[$key]}" ]; then best[$key]=$w; fi
    done

    # The previous run's database goes, and the file system settles that before the clock
    # starts (with online discard, freed blocks are trimmed at the next journal commit,
    # which would otherwise be the timed import's).
    prepare='rm -f "$db"; sync'
    keep import "$cli" import "$xml" --connection "Provider=SQLite;Data Source=$db"
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: osmerin-cli import stored $got rows, not $n" >&2; exit 1; }
    [ "$round" -gt 0 ] || stream_sum=$(rows_sum)
    keep tree_import "$inproc" "$xml" --sqlite "$db" --phase import
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: the import from the tree stored $got rows, not $n" >&2; exit 1; }
    if [ "$round" -eq 0 ] && [ "$(rows_sum)" != "$stream_sum" ]; then
      echo "run_bench: osmerin-cli import and the import from the tree stored different rows" >&2
      exit 1
    fi

    allow_fail=1
    keep sqlite3 sqlite3 "$db" ".read $sql"
    allow_fail=0
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: sqlite3 stored $got rows, not $n" >&2; exit 1; }
  done
  xmllint_ms=${best[xmllint]}
  load_ms=${best[load]} load_kb=${best_kb[load]}
  hs_ms=${best[harvest]}
  import_ms=${best[import]} import_kb=${best_kb[import]}
  tree_ms=${best[tree_import]} tree_kb=${best_kb[tree_import]}
  sqlite_ms=${best[sqlite3]}

  if [ "$have_pandas" = 1 ] && [ "$n" -le "$pandas_max" ]; then
    pr=$runs
    [ "$n" -gt 20000 ] && pr=1
    timed "$pr" "$python" "$here/pandas_import.py" "$xml" "$db"
    pandas_ms=$ms pandas_kb=$kb
    pandas_cell="$(sec "$pandas_ms") ($(mb "$pandas_kb"))"
    pandas_ratio="$(ratio "$pandas_ms" "$import_ms")"
  else
    pandas_cell="not run"
    pandas_ratio="-"
  fi
  rm -f "$sql"

  check_rows+=("| $n | $(sec "${best[statements_s]}") | $(sec "${best[statements_cp936_s]}") | $(sec "${best[check_cp936_s]}") | $(sec "${best[check_cp1252_s]}") |")
  load_rows+=("| $n | $(mb $((bytes / 1024))) | $nodes | $(sec "$xmllint_ms") | $(sec "$load_ms") | $(ratio "$load_ms" "$xmllint_ms") | $(mb "$load_kb") | $(ratio "$((load_kb * 1024))" "$bytes") |")
  import_rows+=("| $n | $(sec "$hs_ms") | $(sec "$import_ms") ($(mb "$import_kb")) | $(sec "$tree_ms") ($(mb "$tree_kb")) | $(sec "$xmllint_ms") | $(ratio "$import_ms" "$xmllint_ms") | $(sec "$sqlite_ms") | $(ratio "$import_ms" "$sqlite_ms") | $pandas_cell | $pandas_ratio |")
done
# The attributes mode: the same records as attributes (mode on) and as child elements (mode
# off), each loaded and imported into SQLite by osmerin-cli, in alternating rounds.
for n in $attribute_sizes; do
  axml="$data/attributes-$n.xml"
  exml="$data/attributes-$n-elements.xml"
  if [ ! -s "$axml" ] || [ ! -s "$exml" ]; then
    echo "generating $axml and $exml" >&2
    python3 "$here/gen_attributes.py" "$n" "$axml.part" "$exml.part"
    mv "$axml.part" "$axml" && mv "$exml.part" "$exml"
  fi
  r=$runs
  [ "$n" -le 50000 ] && [ "$r" -lt 5 ] && r=5
  echo "== attributes mode, $n records" >&2
  unset best best_kb best_cpu
  declare -A best best_kb best_cpu
  allow_fail=0 prepare='rm -f "$db"; sync'
  for ((round = 0; round < r; round++)); do
    keep attrs "$cli" import --attributes "$axml" --connection "Provider=SQLite;Data Source=$db"
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: import --attributes stored $got rows, not $n" >&2; exit 1; }
    keep elems "$cli" import "$exml" --connection "Provider=SQLite;Data Source=$db"
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: import stored $got rows, not $n" >&2; exit 1; }
  done
  prepare=""
  attribute_rows+=("| $n | $(mb $(($(stat -L -c %s "$axml") / 1024))) | $(sec "${best[attrs]}"), cpu $(sec "${best_cpu[attrs]}") ($(mb "${best_kb[attrs]}")) | $(mb $(($(stat -L -c %s "$exml") / 1024))) | $(sec "${best[elems]}"), cpu $(sec "${best_cpu[elems]}") ($(mb "${best_kb[elems]}")) | $(ratio "${best[attrs]}" "${best[elems]}") | $(ratio "${best_cpu[attrs]}" "${best_cpu[elems]}") |")
done

# The nested mode on the personnel file: osmerin-cli import and the import from the tree, each
# with and without the mode, in alternating rounds. Each nested import must store every person
# and every address, every address's PERSON#ROW must find its person's row, and both nested
# imports must store the same rows.
nested_sum() {
  sqlite3 "$db" "select * from ZP_PERSON order by rowid; select * from ZP_ADDRESS order by rowid" |
    md5sum | cut -d' ' -f1
}
nested_check() {  # nested_check N WHAT
  local persons addresses unjoined
  persons=$(sqlite3 "$db" "select count(*) from ZP_PERSON")
  addresses=$(sqlite3 "$db" "select count(*) from ZP_ADDRESS")
  unjoined=$(sqlite3 "$db" "select count(*) from ZP_ADDRESS a left join ZP_PERSON p on p.[#ROW] = a.[PERSON#ROW] where p.[#ROW] is null")
  if [ "$persons" != "$1" ] || [ "$addresses" != "$(($1 / 50))" ] || [ "$unjoined" != 0 ]; then
    echo "run_bench: $2 stored $persons persons and $addresses addresses, $unjoined not joined" >&2
    exit 1
  fi
}
for n in $nested_sizes; do
  xml=$(personnel_file "$n")
  r=$runs
  [ "$r" -lt 5 ] && r=5
  echo "== nested mode, $n records" >&2
  unset best best_kb best_cpu
  declare -A best best_kb best_cpu
  allow_fail=0 prepare='rm -f "$db"; sync'
  for ((round = 0; round < r; round++)); do
    keep nested "$cli" import --nested "$xml" --connection "Provider=SQLite;Data Source=$db"
    nested_check "$n" "osmerin-cli import --nested"
    [ "$round" -gt 0 ] || stream_sum=$(nested_sum)
    keep plain "$cli" import "$xml" --connection "Provider=SQLite;Data Source=$db"
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: osmerin-cli import stored $got rows, not $n" >&2; exit 1; }
    keep tree_nested "$inproc" "$xml" --sqlite "$db" --phase import --nested
    nested_check "$n" "the import from the tree with --nested"
    if [ "$round" -eq 0 ] && [ "$(nested_sum)" != "$stream_sum" ]; then
      echo "run_bench: the nested imports with and without the tree stored different rows" >&2
      exit 1
    fi
    keep tree_plain "$inproc" "$xml" --sqlite "$db" --phase import
  done
  prepare=""
  nested_rows+=("| $n | $(sec "${best[nested]}"), cpu $(sec "${best_cpu[nested]}") ($(mb "${best_kb[nested]}")) | $(sec "${best[plain]}"), cpu $(sec "${best_cpu[plain]}") ($(mb "${best_kb[plain]}")) | $(ratio "${best[nested]}" "${best[plain]}") | $(ratio "${best_cpu[nested]}" "${best_cpu[plain]}") | $(sec "${best[tree_nested]}") ($(mb "${best_kb[tree_nested]}")) | $(sec "${best[tree_plain]}") ($(mb "${best_kb[tree_plain]}")) | $(ratio "${best[tree_nested]}" "${best[tree_plain]}") |")
done

# Compressed input: the same records gzip-compressed, against the plain file, in alternating
# rounds; the first round checks that both imports stored the same rows.
gzip_rows=()
for n in $gzip_sizes; do
  xml=$(personnel_file "$n")
  gz="$xml.gz"
  [ -s "$gz" ] && [ "$gz" -nt "$xml" ] || gzip -6 -n -c "$xml" >"$gz"
  r=$runs
  [ "$n" -le 50000 ] && [ "$r" -lt 5 ] && r=5
  echo "== gzip-compressed, $n records" >&2
  unset best best_kb best_cpu
  declare -A best best_kb best_cpu
  for ((round = 0; round < r; round++)); do
    allow_fail=0 prepare=""
    keep zcat_xmllint sh -c 'zcat "$1" | xmllint --noout --stream -' sh "$gz"
    keep load_plain "$cli" tree --summary "$xml"
    plain_nodes=$(awk '$1 == "nodes" { print $2 }' "$tmp/out")
    keep load_gz "$cli" tree --summary "$gz"
    gz_nodes=$(awk '$1 == "nodes" { print $2 }' "$tmp/out")
    [ "$gz_nodes" = "$plain_nodes" ] || { echo "run_bench: the .gz gave $gz_nodes nodes, the plain file $plain_nodes" >&2; exit 1; }
    prepare='rm -f "$db"; sync'
    keep import_plain "$cli" import "$xml" --connection "Provider=SQLite;Data Source=$db"
    [ "$round" -gt 0 ] || plain_sum=$(rows_sum)
    keep import_gz "$cli" import "$gz" --connection "Provider=SQLite;Data Source=$db"
    got=$(rows_in)
    [ "$got" = "$n" ] || { echo "run_bench: the import of the .gz stored $got rows, not $n" >&2; exit 1; }
    if [ "$round" -eq 0 ] && [ "$(rows_sum)" != "$plain_sum" ]; then
      echo "run_bench: the .gz and the plain file imported different rows" >&2
      exit 1
    fi
    prepare=""
  done
  cell() { echo "$(sec "${best[$1]}"), cpu $(sec "${best_cpu[$1]}") ($(mb "${best_kb[$1]}"))"; }
  gzip_rows+=("| $n | $(mb $(($(stat -L -c %s "$xml") / 1024))) | $(mb $(($(stat -L -c %s "$gz") / 1024))) | $(cell load_plain) | $(cell load_gz) | $(ratio "${best[load_gz]}" "${best[load_plain]}") | $(sec "${best[zcat_xmllint]}") | $(ratio "${best[load_gz]}" "${best[zcat_xmllint]}") | $(cell import_plain) | $(cell import_gz) | $(ratio "${best[import_gz]}" "${best[import_plain]}") |")
done

# The window's load against xmllint --stream, in alternating pairs.
window_rows=()
# stats V...: "median (min-max)" of the numbers given, two decimals.
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'; }
# median FORMAT V...: the median of the numbers given, printed with FORMAT.
median() { local f=$1; shift; printf '%s\n' "$@" | sort -g | awk -v f="$f" '{ v[NR] = $1 } END { printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for n in $window_sizes; do
  xml=$(personnel_file "$n")
  bytes=$(stat -L -c %s "$xml")
  echo "== the window's load, $n records, $window_runs pairs" >&2
  lint_s=() load_s=() ratios=() peaks=() peak_ratios=()
  for ((round = 0; round < window_runs; round++)); do
    for which in $([ $((round % 2)) -eq 0 ] && echo "xmllint osmerin" || echo "osmerin xmllint"); do
      if [ "$which" = xmllint ]; then
        t0=$(date +%s%N)
        xmllint --noout --stream "$xml"
        t1=$(date +%s%N)
        lint=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
      else
        "$inproc" "$xml" --phase load >"$tmp/window"
        load=$(awk '$1 == "load_s" { print $2 }' "$tmp/window")
        peak=$(awk '$1 == "load_peak_rss_kb" { print $2 }' "$tmp/window")
        window_nodes=$(awk '$1 == "nodes" { print $2 }' "$tmp/window")
      fi
    done
    lint_s+=("$lint") load_s+=("$load")
    ratios+=("$(awk -v a="$load" -v b="$lint" 'BEGIN { printf "%.4f", a / b }')")
    peaks+=("$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')")
    peak_ratios+=("$(awk -v k="$peak" -v f="$bytes" 'BEGIN { printf "%.4f", k * 1024 / f }')")
  done
  window_rows+=("| $n | $(awk -v b="$bytes" 'BEGIN { printf "%.0f MiB", b / 1048576 }') | $window_nodes | $(median %.2f "${lint_s[@]}") s | $(median %.2f "${load_s[@]}") s | $(stats "${ratios[@]}") | $(median %.0f "${peaks[@]}") MiB | $(stats "${peak_ratios[@]}") |")
done

[ "$have_pandas" = 1 ] || notes+=("pandas was not found for $python: its column is empty (scripts/install-deps.sh --bench installs it).")

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
mem="$(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1e6 }' /proc/meminfo)"
echo
echo "Machine: $cpu, $(nproc) cores, $mem RAM; $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)."
echo "libxml2 $(xmllint --version 2>&1 | awk 'NR == 1 { print $NF }'), sqlite3 $(sqlite3 --version | cut -d' ' -f1)$([ "$have_pandas" = 1 ] && echo ", pandas $("$python" -c 'import pandas; print(pandas.__version__)')")."
echo "Load average before and after: $uptime_before / $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "Load (parse + tree): osmerin-cli tree --summary against xmllint --noout --stream (target: ratio at most 1; peak memory at most twice the file)"
echo
echo "| records | file | nodes | xmllint --stream | osmerin load | load / xmllint | peak RSS | RSS / file |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${load_rows[@]}"
echo
echo "Loading a file of a few lines, osmerin-cli peaks at $(mb "$base_cli_kb") (mostly the Qt libraries) and xmllint at $(mb "$base_xmllint_kb"); the peaks above include that."
echo
echo "Import: XML -> SQLite with osmerin-cli import, which keeps no tree (peak RSS; target: at most 100 MB, and no longer than xmllint --noout --stream), against the import from the tree, sqlite3 running the same statements in one transaction (target: ratio at most 1) and pandas read_xml + to_sql (target: at least 20 times slower than osmerin)"
echo
echo "| records | harvest + statements | osmerin-cli import (no tree) | import from the tree | xmllint --stream | import / xmllint | sqlite3, same statements | import / sqlite3 | pandas read_xml + to_sql | pandas / osmerin |"
echo "|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${import_rows[@]}"
if [ ${#attribute_rows[@]} -gt 0 ]; then
  echo
  echo "Attributes mode: XML -> SQLite with osmerin-cli import --attributes, records of three attributes, against the same records as child elements without the mode: best wall time, least processor time (user + system) and peak RSS (target: ratio at most 1.3)"
  echo
  echo "| records | file, attributes | import --attributes | file, child elements | import | wall, attributes / elements | cpu, attributes / elements |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${attribute_rows[@]}"
fi
if [ ${#nested_rows[@]} -gt 0 ]; then
  echo
  echo "Nested mode: the personnel file (every 50th person with an address record) -> SQLite, with and without --nested, by osmerin-cli import (no tree; best wall time, least processor time, peak RSS) and from the tree (osmerin-bench --phase import) (target: at most 1.2 times the time without the mode)"
  echo
  echo "| records | import --nested | import | nested / without, wall | nested / without, cpu | from the tree, nested | from the tree | nested / without |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${nested_rows[@]}"
fi
if [ ${#gzip_rows[@]} -gt 0 ]; then
  echo
  echo "Compressed input: the personnel file gzip-compressed (gzip -6) against the plain file, loaded (osmerin-cli tree --summary) and imported into SQLite (osmerin-cli import), and against zcat FILE.gz | xmllint --noout --stream -: best wall time, least processor time (user + system) and peak RSS"
  echo
  echo "| records | file | .gz | load, plain | load, .gz | .gz / plain | zcat \| xmllint --stream | .gz load / zcat \| xmllint | import, plain | import, .gz | .gz / plain |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${gzip_rows[@]}"
fi
if [ ${#window_rows[@]} -gt 0 ]; then
  echo
  echo "The window's load (ParseXMLFile + CommitLoad in osmerin-bench --phase load) against xmllint --noout --stream, in $window_runs alternating pairs: medians, and each pair's ratio as median (range); peak RSS of the whole process (target: load at most 0.6 times xmllint, peak at most 1.3 times the file)"
  echo
  echo "| records | file | nodes | xmllint --stream | window load | load / xmllint | peak RSS | peak / file |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${window_rows[@]}"
fi
echo
echo "The check of every value against the database's code page before an import into SQL Server (in process, osmerin-bench): statements alone, the check (code page 936, every value fits) followed by the statements, the check alone with 936, and the check alone with 1252 (which the Chinese values do not fit: nothing is sent)"
echo
echo "| records | statements | check 936 + statements | check 936 alone | check 1252 alone |"
echo "|---|---|---|---|---|"
printf '%s\n' "${check_rows[@]}"
for note in "${notes[@]+"${notes[@]}"}"; do echo; echo "$note"; done
