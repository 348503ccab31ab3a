#!/usr/bin/env bash
# The sanitizer half of ./test: the core, table loop, connection setting and import suites and both fuzz targets, built with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/. Every step runs;
# the script fails when any of them found something. FUZZ_SECONDS sets how long each fuzzer
# runs (60 by default); the fuzzers run side by side, one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
B=build-asan
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSMERIN_SANITIZE=ON -DOSMERIN_FUZZ=ON >/dev/null
# Only what the runs below need: the window and the TDS suite stay out of this folder.
cmake --build "$B" --target core_tests dbimport_tests connectionsetting_tests import_tests \
  load_import_fuzzer connection_fuzzer

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen

passed=0
failed=0
step() {  # step NAME: counts the outcome of the command that just ran ($1 the name, $2 its code)
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "sanitizers: $1 passed"
  else
    failed=$((failed + 1))
    echo "sanitizers: $1 FAILED" >&2
  fi
}

for suite in core_tests dbimport_tests connectionsetting_tests import_tests; do
  rc=0
  "$B/tests/$suite" --gtest_brief=1 || rc=$?
  step "$suite" "$rc"
done

# Each fuzzer first replays the inputs of earlier findings, then fuzzes from the seeds in the
# repository and what earlier runs in this folder found (kept in $B/fuzz-corpus).
fuzz() {  # fuzz NAME MAX_LEN: the target NAME_fuzzer with fuzz/NAME.dict, fuzz/corpus/NAME
  local name=$1 bin="$B/fuzz/$1_fuzzer" log="$B/fuzz-$1.log"
  mkdir -p "$B/fuzz-corpus/$name" "$B/fuzz-findings"
  local regressions=(fuzz/regressions/"$name"/*)
  if [ -e "${regressions[0]}" ]; then
    "$bin" "${regressions[@]}" >"$log" 2>&1 || return 1
  fi
  "$bin" -dict="fuzz/$name.dict" -max_len="$2" -max_total_time="$FUZZ_SECONDS" -runs=5000000 \
    -timeout=30 -artifact_prefix="$B/fuzz-findings/$name-" \
    "$B/fuzz-corpus/$name" "fuzz/corpus/$name" >>"$log" 2>&1
}
pids=()
for target in "load_import 8192" "connection 1024"; do
  fuzz $target &
  pids+=($!)
done
i=0
for target in load_import connection; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  i=$((i + 1))
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$B/fuzz-$target.log" >&2
    echo "the input is kept in $B/fuzz-findings/; add it to fuzz/regressions/$target/" \
      "once it is fixed" >&2
  else
    # The fuzzer's own closing figures: its last DONE line gives the inputs run a second.
    grep -E '^#[0-9]+[[:space:]]+DONE' "$B/fuzz-$target.log" | tail -n 1 | sed "s/^/$target: /" || true
    tail -n 1 "$B/fuzz-$target.log"
  fi
  step "${target}_fuzzer" "$rc"
done

echo "sanitizers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
