#!/usr/bin/env bash
# The Windows build, tested under Wine: packaging/windows/build.sh builds it (the libraries
# from the cache when their inputs are unchanged), then
#   - the core's and the platform layer's tests run, and those of the settings file under the
#     user's profile and of passwords in the credential store;
#   - osmerin-cli.exe tree, sql and import (into SQLite) give the same output, exit codes and
#     rows as the Linux build on the project's example and test files, plain, compressed,
#     in GBK, from standard input and under a name outside the ANSI code page;
#   - the window, under Xvfb, loads a file and its picture is compared with the one kept in
#     tests/windows/;
#   - an import reaches the TDS test peer through Wine's odbc32 (which hands the calls to
#     unixODBC and FreeTDS) and sends the statements the Linux build sends, and Command
#     Timeout ends an import into a peer that stops answering;
#   - the installer installs silently, the installed program runs, and the uninstaller
#     removes it.
# Every check says ok or FAIL; the last line counts them. Anything that keeps the checks
# from running (Wine missing and not installable, the build failing) fails the script: it
# never passes by skipping.
#
#   scripts/windows-test.sh             # uses the Linux build in build/ to compare against
#   OSMERIN_LINUX_BUILD=DIR scripts/windows-test.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${OSMERIN_WINDOWS_CACHE:-/var/cache/osmerin-windows}
win=${OSMERIN_WINDOWS_OUT:-$root/build-windows}
linux=${OSMERIN_LINUX_BUILD:-$root/build}
export OSMERIN_WINDOWS_CACHE=$cache OSMERIN_WINDOWS_OUT=$win
# Wine's programs get the environment: Qt there has the windows platform only (./test sets
# offscreen for the Linux suites).
unset QT_QPA_PLATFORM

say() { printf '[windows-test] %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

packages=(wine wine64 xvfb xauth python3 python3-pil sqlite3 tdsodbc unixodbc gzip xz-utils
  bzip2 zstd zip tar)
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" || die "cannot install ${missing[*]}"
fi
command -v wine >/dev/null || die "wine is not there after its install"

[ -x "$linux/cli/osmerin-cli" ] || die "no Linux build in $linux to compare against (run ./test or cmake --build build)"

started=$(date +%s)
"$root/packaging/windows/build.sh" --tests || die "the Windows build failed"
say "Windows build ready in $(( $(date +%s) - started ))s"

dist=$win/dist/Osmerin
[ -f "$dist/osmerin-cli.exe" ] || die "no $dist/osmerin-cli.exe"
# The test programs beside the DLLs they load.
bin=$win/wine-bin
rm -rf "$bin"
cp -r "$dist" "$bin"
cp "$win/tests/windows/core_tests.exe" "$win/tests/windows/platform_tests.exe" \
  "$win/tests/windows/credentials_tests.exe" \
  "$win/app/osmerin-window-check.exe" "$bin/"

# One run at a time uses the prefix (the installer's check changes it, and the end stops its
# Wine server).
exec 9>"$cache/.wine-lock"
flock 9

# A Wine prefix of our own, kept with the cache (making one takes a while); no prompts to
# fetch Mono or Gecko, no debug chatter.
wine_version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
export WINEPREFIX=$cache/wine-prefix-$wine_version
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$WINEPREFIX/.ready" ]; then
  say "making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || die "wineboot could not make $WINEPREFIX"
  wineserver -w
  touch "$WINEPREFIX/.ready"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/osmerin-wine-XXXXXX")
peer_pid=""
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The folder as Windows programs under Wine name it (Wine's Z: drive is the root).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

passed=0 failed=0
ok() { passed=$((passed + 1)); say "ok: $*"; }
fail() { failed=$((failed + 1)); say "FAIL: $*"; }

# Both in English: Wine's locale (from LANG) need not choose the language Linux chooses.
export OSMERIN_LANG=en
wcli() { wine "$bin/osmerin-cli.exe" "$@"; }
lcli() { "$linux/cli/osmerin-cli" "$@"; }

# --- The core's tests -------------------------------------------------------------------------
# Left out: the cases that make their fixtures with Linux's own tools through /bin/sh
# (testing::ShellIn, std::system: iconv, python3, gzip, tar), found in the sources so that a
# new one is left out too; the one that reads /proc, and the one that writes a file:// URI of
# a POSIX path.
skip=$(python3 - "$root/tests/nodetree_test.cpp" "$root/tests/xmlload_test.cpp" <<'EOF'
import re, sys
names = []
for path in sys.argv[1:]:
    text = open(path, encoding="utf-8").read()
    heads = list(re.finditer(r"^TEST(_P|_F)?\((\w+),\s*(\w+)\)", text, re.M))
    for i, h in enumerate(heads):
        body = text[h.end():heads[i + 1].start() if i + 1 < len(heads) else len(text)]
        if "ShellIn(" in body or "std::system(" in body:
            names.append(("*" if h.group(1) == "_P" else "") + h.group(2) + "." + h.group(3) +
                         ("/*" if h.group(1) == "_P" else ""))
names += ["Loading/BadFiles.FailWithReasonAndLineAndLeaveTreeUnchanged/unreadable",
          "Loading.ExternalEntitiesAndDtdsAreNotRead"]
print(":".join(names))
EOF
)
if (cd "$work" && wine "$bin/core_tests.exe" --gtest_filter="-$skip" >"$work/core.log" 2>&1); then
  ok "core_tests.exe ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/core.log" | head -n1))"
else
  tail -30 "$work/core.log" >&2
  fail "core_tests.exe"
fi

if (cd "$work" && wine "$bin/platform_tests.exe" >"$work/platform.log" 2>&1); then
  ok "platform_tests.exe ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/platform.log" | head -n1))"
else
  tail -30 "$work/platform.log" >&2
  fail "platform_tests.exe"
fi

# In the prefix's own profile: its settings file and credential store.
if (cd "$work" && env -u OSMERIN_CONNECTION wine "$bin/credentials_tests.exe" >"$work/credentials.log" 2>&1); then
  ok "credentials_tests.exe (the settings file under the profile, the credential store)"
else
  tail -30 "$work/credentials.log" >&2
  fail "credentials_tests.exe"
fi

# --- The command line against the Linux build ------------------------------------------------
inputs=("$root"/examples/*.xml "$root"/tests/tds/fixtures/*.xml)
# Compressed and archived, as users get them.
src=$root/examples/staff.xml
gzip -c "$src" >"$work/staff.xml.gz"
xz -c "$src" >"$work/staff.xml.xz"
bzip2 -c "$src" >"$work/staff.xml.bz2"
zstd -q -c "$src" >"$work/staff.xml.zst"
(cd "$root/tests/tds/fixtures" && zip -q "$work/fixtures.zip" chinese.xml shop.xml latin.xml)
tar -C "$root/tests/tds/fixtures" -czf "$work/fixtures.tar.gz" batch.xml shop.xml
# GBK: the Chinese fixture in the legacy code page, declared as such.
sed 's/encoding="[^"]*"/encoding="GBK"/' "$root/tests/tds/fixtures/chinese.xml" |
  iconv -f UTF-8 -t GBK >"$work/gbk.xml"
grep -q 'encoding="GBK"' "$work/gbk.xml" || die "could not make the GBK fixture"
inputs+=("$work"/staff.xml.gz "$work"/staff.xml.xz "$work"/staff.xml.bz2 "$work"/staff.xml.zst
  "$work/fixtures.zip" "$work/fixtures.tar.gz" "$work/gbk.xml")

same_run() { # same_run NAME -- ARGS...: both builds, same output and exit code
  local name=$1; shift
  local a b
  a=$(cd "$work" && lcli "$@" 2>&1; echo "exit $?")
  b=$(cd "$work" && wcli "$@" 2>&1; echo "exit $?")
  if [ "$a" == "$b" ]; then
    ok "$name"
  else
    fail "$name"
    diff <(echo "$a") <(echo "$b") | head -n 12 >&2 || true
  fi
}

for f in "${inputs[@]}"; do
  for cmd in tree sql; do same_run "$cmd $(basename "$f")" "$cmd" "$f"; done
done
same_run "tree --attributes" tree --attributes "$root/tests/tds/fixtures/shop.xml"
same_run "a file that is not there" tree "$work/absent.xml"
printf '<r><a>1</a>' >"$work/broken.xml"
same_run "a file that is not well-formed" tree "$work/broken.xml"

# Standard input.
a=$(lcli tree - <"$src" 2>&1; echo "exit $?")
b=$(wcli tree - <"$src" 2>&1; echo "exit $?")
[ "$a" == "$b" ] && ok "tree from standard input" || fail "tree from standard input"
# Standard input from NUL, a device that cannot be waited on: an empty document, at once.
a=$(lcli tree - </dev/null 2>&1; echo "exit $?")
b=$(cd "$bin" && timeout 60 wine cmd /c "osmerin-cli.exe tree - < NUL" 2>&1 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
[ "$a" == "$b" ] && ok "tree from NUL" || { fail "tree from NUL"; diff <(echo "$a") <(echo "$b") | head >&2 || true; }

# A name outside the ANSI code page (and a folder named with a space), given with backslashes.
mkdir -p "$work/数据 夹"
cp "$root/tests/tds/fixtures/chinese.xml" "$work/数据 夹/员工-ü.xml"
a=$(lcli tree "$root/tests/tds/fixtures/chinese.xml" 2>&1)
b=$(wcli tree "$(winpath "$work/数据 夹/员工-ü.xml")" 2>&1) || true
[ "$a" == "$b" ] && ok "a Unicode file name with backslashes" ||
  { fail "a Unicode file name with backslashes"; diff <(echo "$a") <(echo "$b") | head >&2 || true; }

# Imports into SQLite: the same summary and the same rows.
for f in "$root/examples/staff.xml" "$root/tests/tds/fixtures/shop.xml" \
  "$root/tests/tds/fixtures/chinese.xml" "$work/gbk.xml" "$work/fixtures.zip"; do
  name=$(basename "$f")
  rm -f "$work/l.db" "$work/w.db"
  a=$(lcli import --connection "Provider=SQLite;Data Source=$work/l.db" "$f" 2>&1 |
    grep -v '^osmerin-cli: importing into'; echo "exit ${PIPESTATUS[0]}")
  b=$(wcli import --connection "Provider=SQLite;Data Source=$(winpath "$work/w.db")" "$f" 2>&1 |
    grep -v '^osmerin-cli: importing into'; echo "exit ${PIPESTATUS[0]}")
  # The summary names each file by its full path, as its system writes it.
  wdb=$(winpath "$work/w.db")
  a=${a//"$work/l.db"/DB}
  b=${b//"$wdb"/DB}
  if [ "$a" == "$b" ] && [ -f "$work/w.db" ] &&
    [ "$(sqlite3 "$work/l.db" .dump)" == "$(sqlite3 "$work/w.db" .dump)" ]; then
    ok "import $name into SQLite"
  else
    fail "import $name into SQLite"
    diff <(echo "$a"; sqlite3 "$work/l.db" .dump 2>&1) <(echo "$b"; sqlite3 "$work/w.db" .dump 2>&1) |
      head -n 12 >&2 || true
  fi
done

# --- SQL Server through Wine's ODBC to the TDS test peer ------------------------------------
peer_run() { # peer_run LOG PROGRAM...: one import against a fresh peer; the statements sent
  local log=$1; shift
  rm -f "$work/port"
  python3 "$root/tests/tds/tds_peer.py" --port 0 --port-file "$work/port" --log "$log" \
    --idle-timeout 60 --lifetime 300 >/dev/null 2>&1 &
  peer_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || die "the TDS test peer did not start"
  "$@" import --connection "Provider=SQLOLEDB;Data Source=127.0.0.1,$(cat "$work/port");User ID=sa;Password=pw;Connect Timeout=10;Unicode Columns=True" \
    "$root/tests/tds/fixtures/shop.xml" "$root/tests/tds/fixtures/chinese.xml" >/dev/null 2>&1
  local rc=$?
  kill "$peer_pid" 2>/dev/null || true
  wait "$peer_pid" 2>/dev/null || true
  peer_pid=""
  return $rc
}
statements() { python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    if e.get("event") == "batch":
        for s in e.get("statements") or [{"text": e["text"]}]:
            print(s["text"])' "$1"; }
set +e
peer_run "$work/linux-peer.jsonl" lcli; lrc=$?
peer_run "$work/wine-peer.jsonl" wcli; wrc=$?
set -e
if [ $lrc = 0 ] && [ $wrc = 0 ] && [ -n "$(statements "$work/wine-peer.jsonl" | grep -i '^insert')" ] &&
  [ "$(statements "$work/linux-peer.jsonl")" == "$(statements "$work/wine-peer.jsonl")" ]; then
  ok "import into SQL Server (the TDS test peer) through odbc32, the same statements"
else
  fail "import into SQL Server through odbc32 (exit $lrc on Linux, $wrc under Wine)"
  diff <(statements "$work/linux-peer.jsonl") <(statements "$work/wine-peer.jsonl") | head >&2 || true
fi

# A server that stops answering: Command Timeout ends the wait (here through the driver's
# time-out and an ODBC cancel, since no socket can be had on Windows) and the import says so.
echo '{"faults": [{"action": "stall", "contains": "insert", "after": 1}]}' >"$work/stall.json"
rm -f "$work/port"
python3 "$root/tests/tds/tds_peer.py" --port 0 --port-file "$work/port" --log "$work/stall.jsonl" \
  --rules "$work/stall.json" --idle-timeout 60 --lifetime 300 >/dev/null 2>&1 &
peer_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
set +e
out=$(timeout 120 wine "$bin/osmerin-cli.exe" import --connection \
  "Provider=SQLOLEDB;Data Source=127.0.0.1,$(cat "$work/port");User ID=sa;Password=pw;Command Timeout=2" \
  "$root/tests/tds/fixtures/shop.xml" 2>&1)
rc=$?
set -e
kill "$peer_pid" 2>/dev/null || true
wait "$peer_pid" 2>/dev/null || true
peer_pid=""
# Exit 3: the row before the stall stays (SQL Server commits as it goes), a partial import.
if [ $rc = 3 ] && grep -q 'no answer within 2 s (Command Timeout)' <<<"$out"; then
  ok "a stalled server ends the import at Command Timeout"
else
  fail "a stalled server (exit $rc)"
  echo "$out" | head >&2
fi

# --- The window ---------------------------------------------------------------------------------
shot=$work/window.png
if xvfb-run -a -s "-screen 0 1280x1024x24" \
  wine "$bin/osmerin-window-check.exe" --screenshot "$(winpath "$shot")" \
  "$(winpath "$root/examples/staff.xml")" >"$work/window.log" 2>&1 && [ -s "$shot" ]; then
  if /usr/bin/python3 "$root/tests/windows/compare_picture.py" "$root/tests/windows/window-staff.png" "$shot"; then
    ok "the window with staff.xml loaded looks as kept"
  else
    cp "$shot" "$win/window-staff.png"
    fail "the window's picture differs from tests/windows/window-staff.png (this run's: $win/window-staff.png)"
  fi
else
  cat "$work/window.log" >&2
  fail "the window under Xvfb"
fi

# --- The installer --------------------------------------------------------------------------
setup=$(ls "$win"/osmerin-*-setup.exe 2>/dev/null | head -n1)
if [ -n "$setup" ]; then
  target='C:\Program Files\Osmerin'
  unix_target=$WINEPREFIX/drive_c/Program\ Files/Osmerin
  if wine "$setup" /S >/dev/null 2>&1 && wineserver -w &&
    [ -f "$unix_target/osmerin.exe" ] &&
    [ "$(wine "$unix_target/osmerin-cli.exe" --version 2>&1 | tr -d '\r')" == "$(lcli --version)" ] &&
    wine reg query 'HKLM\Software\Classes\.xml\OpenWithProgids' 2>/dev/null | grep -q Osmerin.XmlFile &&
    ls "$WINEPREFIX"/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Osmerin.lnk >/dev/null 2>&1; then
    ok "the installer puts the programs, the Start menu entry and Open with in place"
  else
    fail "the installer ($target)"
  fi
  if wine "$unix_target/uninstall.exe" /S >/dev/null 2>&1 && wineserver -w && sleep 1 &&
    [ ! -f "$unix_target/osmerin.exe" ] &&
    ! wine reg query 'HKLM\Software\Classes\.xml\OpenWithProgids' 2>/dev/null | grep -q Osmerin.XmlFile; then
    ok "the uninstaller removes them"
  else
    fail "the uninstaller"
  fi
else
  fail "no installer in $win"
fi

say "done in $(( $(date +%s) - started ))s"
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
