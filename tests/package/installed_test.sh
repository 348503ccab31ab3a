#!/usr/bin/env bash
# Unpacks the Debian package into a throw-away folder and runs the programs from there:
# what a user gets after installing it, without touching the system.
#   installed_test.sh DEB VERSION SOURCE_DIR
set -euo pipefail
deb=$1 version=$2 source_dir=$3

root=$(mktemp -d "${TMPDIR:-/tmp}/osmerin-installed-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The drivers and plugins Qt loads at run time are no linked libraries: named by hand.
depends=$(dpkg-deb -f "$deb" Depends) recommends=$(dpkg-deb -f "$deb" Recommends)
for p in libqt6sql6-sqlite libqt6sql6-odbc qt6-qpa-plugins libqt6widgets6 libxml2 libarchive13; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "Depends lacks $p: $depends"
done
[[ ", $recommends," == *", tdsodbc,"* ]] || fail "Recommends lacks tdsodbc: $recommends"

dpkg-deb -x "$deb" "$root/fs"
usr="$root/fs/usr"
# No settings of the user running the tests: the import must take its setting from the
# command line.
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" QT_QPA_PLATFORM=offscreen
unset OSMERIN_CONNECTION OSMERIN_PASSWORD
# The programs speak English when it is the preferred language (the checks below quote them);
# the C library and man keep the locale they have.
unset OSMERIN_LANG
export LANGUAGE=en

for f in bin/osmerin bin/osmerin-cli share/applications/osmerin.desktop \
  share/man/man1/osmerin.1.gz share/man/man1/osmerin-cli.1.gz \
  share/man/zh_CN/man1/osmerin.1.gz share/man/zh_CN/man1/osmerin-cli.1.gz \
  share/doc/osmerin/copyright share/doc/osmerin/changelog.gz \
  share/icons/hicolor/scalable/apps/osmerin.svg; do
  [ -f "$usr/$f" ] || fail "the package lacks /usr/$f"
done

# Both programs say their version, the window also without a display.
[ "$("$usr/bin/osmerin-cli" --version)" = "osmerin-cli $version" ] || fail "osmerin-cli --version"
[ "$(env -u QT_QPA_PLATFORM DISPLAY= WAYLAND_DISPLAY= "$usr/bin/osmerin" --version)" = \
  "osmerin $version" ] || fail "osmerin --version"
"$usr/bin/osmerin" --help | grep -q "Usage: osmerin \[FILE...\]" || fail "osmerin --help"
status=0
"$usr/bin/osmerin" --no-such-option 2>"$root/err" || status=$?
[ "$status" = 2 ] && grep -q "unknown option --no-such-option" "$root/err" ||
  fail "osmerin --no-such-option: exit $status, $(cat "$root/err")"

# The example, gzip-compressed on standard input, imported into SQLite by the installed
# command line.
db="$root/hr.db"
gzip -c "$source_dir/examples/staff.xml" | "$usr/bin/osmerin-cli" import - \
  --connection "Provider=SQLite;Data Source=$db" >"$root/out" 2>"$root/err" ||
  fail "import: $(cat "$root/out" "$root/err")"
rows=$(sqlite3 "$db" "select ID || '|' || ifnull(DEPT, '') from ZP_PERSON order by ID")
[ "$rows" = $'17|sales\n18|' ] || fail "ZP_PERSON holds: $rows"

# The menu entry is valid, and each icon is as large as its folder says.
desktop-file-validate "$usr/share/applications/osmerin.desktop" || fail "desktop entry"
# It takes files, so that "Open With" offers it, and claims no type: a desktop would make it
# the default for every XML file where nothing else lists XML.
entry="$usr/share/applications/osmerin.desktop"
grep -q '^Exec=osmerin %F$' "$entry" || fail "the desktop entry does not take files"
! grep -q '^MimeType=' "$entry" || fail "the desktop entry claims a MIME type"
grep -q '^Name=Osmerin XML to Database Importer$' "$entry" &&
  grep -q '^Name\[zh_CN\]=Osmerin XML数据库导入工具$' "$entry" || fail "the desktop entry's name"
for png in "$usr"/share/icons/hicolor/*/apps/osmerin.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [ "$actual" = "$size" ] || fail "$png is $actual"
done
# The manual pages, English and Chinese, are compressed and render without complaint.
for page in man1/osmerin man1/osmerin-cli zh_CN/man1/osmerin zh_CN/man1/osmerin-cli; do
  warnings=$(man --warnings -l "$usr/share/man/$page.1.gz" 2>&1 >/dev/null) ||
    fail "man $page"
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
# The programs speak Chinese for the C locale and a Chinese one.
for lang in C zh_CN.UTF-8; do
  out=$(env -u LANGUAGE LANG=$lang "$usr/bin/osmerin" --help)
  [[ "$out" == "用法：osmerin [文件...]"* ]] || fail "osmerin --help under LANG=$lang: $out"
done
echo "installed programs work from $usr"
