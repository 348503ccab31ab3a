#!/usr/bin/env bash
# The load's worst inputs that it still takes, at the bounds of the look at the markup, against
# an ordinary file of the same size: start tags of 10,000 attributes, 32 attribute defaults
# applied to every tag, 256 namespace declarations in scope for every name, each read by
# osmerin-cli sql (no tree): best wall time of BENCH_RUNS runs and the rate in MB/s. Past each
# bound the file is refused at once; below them the time stays linear in the file's size.
#
#   bench/bounds_bench.sh [BUILD_DIR]    (BUILD_DIR holds cli/osmerin-cli; default build-bench)
#
# Environment: BENCH_RUNS (default 3), BENCH_DATA (where the files go; default
# BUILD_DIR/bench-data), BENCH_MB (the files' size in MB; default 40).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$(dirname "$here")/build-bench}" && pwd)"
cli="$build/cli/osmerin-cli"
data="${BENCH_DATA:-$build/bench-data}"
runs="${BENCH_RUNS:-3}"
mb="${BENCH_MB:-40}"
[ -x "$cli" ] || { echo "bounds_bench: $cli is missing; build it first" >&2; exit 2; }
mkdir -p "$data"

python3 - "$data" "$mb" <<'EOF'
import sys
data, mb = sys.argv[1], int(sys.argv[2])
size = mb << 20
def write(name, head, unit, tail):
    with open(f"{data}/bounds-{name}.xml", "w") as f:
        f.write(head)
        for _ in range(max(1, (size - len(head)) // len(unit))):
            f.write(unit)
        f.write(tail)
write("ordinary", "<staff>\n", "<person><ID>1</ID><NAME>Li</NAME><DEPT>sales</DEPT></person>\n",
      "</staff>\n")
write("attributes", "<r>\n", "<a" + "".join(f' a{i}="1"' for i in range(10000)) + "/>\n", "</r>\n")
write("defaults",
      "<!DOCTYPE r [<!ATTLIST a" + "".join(f' d{i} CDATA "1"' for i in range(32)) + ">]>\n<r>\n",
      "<a/>\n", "</r>\n")
write("namespaces", "<r" + "".join(f' xmlns:p{i}="urn:{i}"' for i in range(256)) + ">\n",
      "<p0:a/>\n", "</r>\n")
EOF

echo "| file | MB | best wall s | MB/s |"
echo "|---|---|---|---|"
for name in ordinary attributes defaults namespaces; do
  file="$data/bounds-$name.xml"
  best=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$data/bounds-time" -f "%e" "$cli" sql "$file" >/dev/null 2>&1
    t=$(tail -n 1 "$data/bounds-time")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  size=$(awk "BEGIN{printf \"%.1f\", $(stat -c %s "$file") / 1048576}")
  echo "| $name | $size | $best | $(awk "BEGIN{printf \"%.0f\", $size / ($best > 0 ? $best : 0.01)}") |"
done
