#!/usr/bin/env bash
# Cross-builds Osmerin for Windows on Debian: MinGW-w64 and every library built from
# Debian's own source packages, then osmerin.exe and osmerin-cli.exe, their DLLs, Qt
# plugins and translations, an installer (NSIS) and a zip.
#
#   packaging/windows/build.sh            # libraries (cached), programs, installer, zip
#   packaging/windows/build.sh --libs     # the libraries only
#   packaging/windows/build.sh --tests    # also the test binaries (run by windows-test.sh)
#
# The libraries go into a cache folder outside the checkout, $OSMERIN_WINDOWS_CACHE
# (/var/cache/osmerin-windows by default), one folder per library named by a key of its
# source package's version, its recipe below, the toolchain and the keys of the libraries
# it is built on; a library whose key is unchanged is not built again. The programs, the
# installer and the zip land in build-windows/ of the checkout ($OSMERIN_WINDOWS_OUT).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${OSMERIN_WINDOWS_CACHE:-/var/cache/osmerin-windows}
out=${OSMERIN_WINDOWS_OUT:-$root/build-windows}
jobs=${OSMERIN_WINDOWS_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$here/mingw-w64.cmake

want_libs_only=0 want_tests=0 want_package=1
for arg in "$@"; do
  case $arg in
    --libs) want_libs_only=1 ;;
    --tests) want_tests=1 ;;
    --no-package) want_package=0 ;;
    *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

log() { printf '[windows %s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }
die() { log "error: $*"; exit 1; }

# --- What the build needs from Debian ------------------------------------------------------

# The host's own Qt 6.4.2 gives moc, rcc, uic and the translation tools; gcc and tcl make
# SQLite's amalgamation on the build machine.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools dpkg-dev cmake ninja-build pkg-config make gcc perl python3 tcl
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev qt6-translations-l10n nsis
  icoutils zip xz-utils bzip2)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  # Source packages come from the same archive as the binary ones.
  local srclist=/etc/apt/sources.list.d/osmerin-debian-src.sources
  local need_update=0
  if ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:'; then
    if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      # The archive the machine's binary packages come from.
      local uri
      uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | head -n1 | awk '{print $2}')
      [ -n "$uri" ] || uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
        /etc/apt/sources.list 2>/dev/null)
      [ -n "$uri" ] || die "no archive found in apt's sources to take the source packages from"
      log "adding the bookworm source packages of $uri to apt's sources ($srclist)"
      as_root tee "$srclist" >/dev/null <<EOF
Types: deb-src
URIs: $uri
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    fi
    need_update=1
  fi
  if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
    as_root apt-get update -q
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${missing[@]}"
  fi
}

# --- Source packages --------------------------------------------------------------------------

# The .dsc apt would fetch for a source package now: "name_version.dsc sha256".
dsc_of() {
  apt-get source --print-uris -qq "$1" 2>/dev/null |
    awk -v q="'" '$2 ~ /\.dsc$/ {print $2, $4}' | head -n1
}

# Unpacks source package $1 (Debian's patches applied) into $2, fetching it into the cache.
unpack_source() {
  local pkg=$1 dest=$2 dsc
  dsc=$(dsc_of "$pkg" | cut -d' ' -f1)
  [ -n "$dsc" ] || die "apt knows no source package $pkg (is a deb-src entry missing?)"
  mkdir -p "$cache/src/$pkg"
  if [ ! -f "$cache/src/$pkg/$dsc" ]; then
    log "fetching the source package $pkg ($dsc)"
    (cd "$cache/src/$pkg" && apt-get source --download-only -q "$pkg" >/dev/null)
  fi
  rm -rf "$dest"
  # apt checked every file against the archive's signed lists when it fetched them.
  dpkg-source --no-check -x "$cache/src/$pkg/$dsc" "$dest" >/dev/null
}

# --- The libraries ----------------------------------------------------------------------------
# Each recipe builds in $src (the unpacked source) and installs into $dest; $jobs, $triple,
# $toolchain and prefix_of NAME (the folder of a library it depends on) are set for it.

declare -A lib_source lib_deps lib_key
lib_order=(zlib bzip2 xz zstd iconv libxml2 libarchive sqlite libpq mariadb qtbase qtkeychain
  googletest)
lib_source=([zlib]=zlib [bzip2]=bzip2 [xz]=xz-utils [zstd]=libzstd [iconv]=glib2.0
  [libxml2]=libxml2 [libarchive]=libarchive [sqlite]=sqlite3 [libpq]=postgresql-15
  [mariadb]=mariadb [qtbase]=qt6-base [qtkeychain]=qtkeychain [googletest]=googletest)
lib_deps=([zlib]="" [bzip2]="" [xz]="" [zstd]="" [iconv]="" [libxml2]="iconv zlib"
  [libarchive]="zlib bzip2 xz zstd" [sqlite]="" [libpq]="" [mariadb]="zlib"
  [qtbase]="zlib sqlite libpq mariadb" [qtkeychain]="qtbase" [googletest]="")

prefix_of() { echo "$cache/lib/$1-${lib_key[$1]}"; }

# The prefixes of a library's dependencies, ';'-separated, for CMake.
dep_prefixes() {
  local list="" d
  for d in ${lib_deps[$1]}; do list+="${list:+;}$(prefix_of "$d")"; done
  echo "$list"
}

cmake_lib() { # cmake_lib NAME SOURCE-DIR [options...]
  local name=$1 dir=$2; shift 2
  OSMERIN_WINDOWS_PREFIXES="$(dep_prefixes "$name")" \
  OSMERIN_WINDOWS_PKG_CONFIG_LIBDIR="$(pc_dirs "$name")" \
    cmake -S "$dir" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" "$@"
  cmake --build "$src/_build" -j"$jobs"
  cmake --install "$src/_build"
}

pc_dirs() {
  local list="" d
  for d in ${lib_deps[$1]}; do list+="${list:+:}$(prefix_of "$d")/lib/pkgconfig"; done
  echo "$list"
}

cc=$triple-gcc-posix

build_zlib() {
  # Debian's source leaves out zlib's win32 folder (its resource file), so the DLL is
  # compiled directly, under the name zlib's own Windows build gives it.
  mkdir -p "$dest/bin" "$dest/lib/pkgconfig" "$dest/include"
  (cd "$src" && $cc -O2 -shared -o "$dest/bin/zlib1.dll" adler32.c compress.c crc32.c \
    deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c inflate.c \
    inftrees.c trees.c uncompr.c zutil.c -Wl,--out-implib,"$dest/lib/libz.dll.a")
  cp "$src/zlib.h" "$src/zconf.h" "$dest/include/"
  cat >"$dest/lib/pkgconfig/zlib.pc" <<EOF
prefix=$dest
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
}

build_bzip2() {
  # No build system for Windows DLLs upstream: the library's files, compiled directly.
  mkdir -p "$dest/bin" "$dest/lib" "$dest/include"
  (cd "$src" && $cc -O2 -D_FILE_OFFSET_BITS=64 -shared -o "$dest/bin/libbz2-1.dll" \
    blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c \
    -Wl,--out-implib,"$dest/lib/libbz2.dll.a")
  cp "$src/bzlib.h" "$dest/include/"
}

build_xz() {
  cmake_lib xz "$src" -DBUILD_SHARED_LIBS=ON -DCREATE_XZ_SYMLINKS=OFF -DCREATE_LZMA_SYMLINKS=OFF
  # Only liblzma is wanted; the xz program the recipe may have installed is dropped.
  rm -f "$dest/bin/xz.exe" "$dest/bin/xzdec.exe"
}

build_zstd() {
  cmake_lib zstd "$src/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_STATIC=OFF -DZSTD_BUILD_SHARED=ON -DZSTD_MULTITHREAD_SUPPORT=ON
}

build_iconv() {
  # glib's copy of win_iconv: iconv() over Windows' own code pages (GBK, Big5, Shift-JIS,
  # the Windows and ISO single-byte sets), which libxml2 uses for the legacy encodings.
  mkdir -p "$dest/bin" "$dest/lib" "$dest/include"
  cat >"$dest/include/iconv.h" <<'EOF'
#ifndef OSMERIN_WIN_ICONV_H
#define OSMERIN_WIN_ICONV_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
             size_t *outbytesleft);
#ifdef __cplusplus
}
#endif
#endif
EOF
  $cc -O2 -shared -o "$dest/bin/iconv.dll" "$src/glib/win_iconv.c" \
    -Wl,--out-implib,"$dest/lib/libiconv.dll.a"
}

build_libxml2() {
  cmake_lib libxml2 "$src" -DBUILD_SHARED_LIBS=ON -DLIBXML2_WITH_ICONV=ON \
    -DIconv_INCLUDE_DIR="$(prefix_of iconv)/include" \
    -DIconv_LIBRARY="$(prefix_of iconv)/lib/libiconv.dll.a" \
    -DLIBXML2_WITH_ZLIB=ON -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF
  # Its public encoding.h includes iconv.h: beside libxml2's headers, for whoever uses them.
  cp "$(prefix_of iconv)/include/iconv.h" "$dest/include/libxml2/"
}

build_libarchive() {
  cmake_lib libarchive "$src" -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF \
    -DENABLE_CAT=OFF -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DENABLE_ZSTD=ON \
    -DENABLE_LZ4=OFF -DENABLE_OPENSSL=OFF -DENABLE_CNG=OFF -DENABLE_LIBXML2=OFF \
    -DENABLE_EXPAT=OFF -DENABLE_LIBB2=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
    -DENABLE_XATTR=OFF -DENABLE_WERROR=OFF
  rm -f "$dest/lib/libarchive_static.a"
}

build_sqlite() {
  # Debian ships SQLite's full source; its amalgamation is made on the build machine.
  (cd "$src" && mkdir -p _native && cd _native && ../configure >/dev/null &&
    make -j"$jobs" sqlite3.c sqlite3.h >/dev/null)
  mkdir -p "$dest/bin" "$dest/lib/pkgconfig" "$dest/include"
  # The options of Debian's own libsqlite3.
  $cc -O2 -shared -o "$dest/bin/libsqlite3-0.dll" "$src/_native/sqlite3.c" \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_UNLOCK_NOTIFY \
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -DSQLITE_THREADSAFE=1 -Wl,--out-implib,"$dest/lib/libsqlite3.dll.a"
  cp "$src/_native/sqlite3.h" "$src/src/sqlite3ext.h" "$dest/include/" 2>/dev/null ||
    cp "$src/_native/sqlite3.h" "$dest/include/"
  cat >"$dest/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$dest
Name: SQLite
Description: SQL database engine
Version: $(cat "$src/VERSION")
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build_libpq() {
  # Only the client library (and the headers it and Qt's driver need); no OpenSSL.
  (cd "$src" && mkdir -p _build && cd _build &&
    ../configure --host=$triple --prefix="$dest" --without-readline --without-zlib \
      --without-icu --without-openssl --without-gssapi --without-ldap >configure.log 2>&1 ||
      { tail -30 configure.log; exit 1; }
    make -j"$jobs" -C src/interfaces/libpq >/dev/null
    make -C src/interfaces/libpq install >/dev/null
    make -C src/include install >/dev/null
    make -C src/bin/pg_config install >/dev/null || true)
}

build_mariadb() {
  # MariaDB Connector/C, the libmariadb folder of the server's source; TLS through
  # Windows' own Schannel.
  cmake_lib mariadb "$src/libmariadb" -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF \
    -DWITH_EXTERNAL_ZLIB=ON -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
    -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC -DCLIENT_PLUGIN_REMOTE_IO=OFF \
    -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF -DINSTALL_LIBDIR=lib -DINSTALL_BINDIR=bin \
    -DINSTALL_INCLUDEDIR=include/mariadb -DINSTALL_PLUGINDIR=lib/plugin
  # The DLL sits with the import library; put it where the programs' DLLs are gathered.
  mkdir -p "$dest/bin" "$dest/lib/pkgconfig"
  find "$dest" -name 'libmariadb.dll' -not -path "$dest/bin/*" -exec mv {} "$dest/bin/" \;
  if [ ! -f "$dest/lib/pkgconfig/libmariadb.pc" ]; then
    cat >"$dest/lib/pkgconfig/libmariadb.pc" <<EOF
prefix=$dest
Name: libmariadb
Description: MariaDB Connector/C
Version: 3.3
Libs: -L\${prefix}/lib -llibmariadb
Cflags: -I\${prefix}/include/mariadb
EOF
  fi
}

build_qtbase() {
  # qtbase alone: Core, Gui (the windows platform plugin), Widgets, SQL (SQLite, ODBC,
  # PostgreSQL, MySQL/MariaDB drivers), Test and DBus (for QtKeychain's build); moc, rcc
  # and uic are the build machine's Qt 6.4.2 (QT_HOST_PATH).
  # Debian leaves out the Wintab header, so there are no tablet events.
  local p
  p="$(prefix_of zlib);$(prefix_of sqlite);$(prefix_of libpq);$(prefix_of mariadb)"
  OSMERIN_WINDOWS_PREFIXES="$p" OSMERIN_WINDOWS_PKG_CONFIG_LIBDIR="$(pc_dirs qtbase)" \
    cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(uname -m)-linux-gnu/cmake \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DBUILD_WITH_PCH=OFF -DQT_GENERATE_SBOM=OFF \
      -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_openssl=OFF -DINPUT_openssl=no \
      -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
      -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_sql=ON \
      -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_odbc=ON \
      -DFEATURE_sql_psql=ON -DFEATURE_sql_mysql=ON -DFEATURE_sql_ibase=OFF \
      -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_mimer=OFF \
      -DFEATURE_system_zlib=ON -DFEATURE_dbus=ON -DINPUT_dbus=runtime \
      -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
      -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_icu=OFF \
      -DFEATURE_sql_sqlite=ON -DFEATURE_testlib=ON -DFEATURE_gui=ON -DFEATURE_widgets=ON \
      -DFEATURE_style_windowsvista=ON -DFEATURE_tabletevent=OFF >"$src/configure.log" 2>&1 ||
      { tail -60 "$src/configure.log"; return 1; }
  grep -E 'SQL|Windows|DBus|Widgets' "$src/configure.log" | grep -E 'yes|no' | head -40 || true
  cmake --build "$src/_build" -j"$jobs"
  cmake --install "$src/_build" >/dev/null
}

build_qtkeychain() {
  # On Windows it keeps passwords in the credential store (wincred).
  cmake_lib qtkeychain "$src" -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF \
    -DBUILD_TEST_APPLICATION=OFF -DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(uname -m)-linux-gnu/cmake
}

build_googletest() {
  cmake_lib googletest "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

# A library's key: its source package's .dsc, its recipe, the toolchain, the shared
# helpers above and its dependencies' keys.
compute_keys() {
  local name common
  common=$( { declare -f cmake_lib pc_dirs dep_prefixes unpack_source; cat "$toolchain";
    $cc --version | head -n1; } | sha256sum | cut -c1-16)
  for name in "${lib_order[@]}"; do
    local dsc deps="" d
    dsc=$(dsc_of "${lib_source[$name]}")
    [ -n "$dsc" ] || die "apt knows no source package ${lib_source[$name]}"
    for d in ${lib_deps[$name]}; do deps+=" $d=${lib_key[$d]}"; done
    lib_key[$name]=$( { echo "$dsc"; declare -f "build_$name"; echo "$common$deps"; } |
      sha256sum | cut -c1-16)
  done
}

build_lib() {
  local name=$1 final started
  final=$(prefix_of "$name")
  if [ -f "$final/.done" ]; then
    log "$name: cached ($final)"
    return
  fi
  started=$(date +%s)
  log "$name: building from ${lib_source[$name]} -> $final"
  src="$cache/work/$name"
  # Installed in place (pkg-config files and the like name their folder), and marked done
  # only once whole.
  dest="$final"
  rm -rf "$dest"
  unpack_source "${lib_source[$name]}" "$src"
  mkdir -p "$dest"
  # In the background so that errexit holds inside the recipe.
  ( "build_$name" ) >"$cache/work/$name.log" 2>&1 &
  wait $! ||
    { tail -40 "$cache/work/$name.log" >&2; die "$name failed; the log is $cache/work/$name.log"; }
  touch "$dest/.done"
  rm -rf "$src"
  log "$name: built in $(( $(date +%s) - started ))s"
  # Older builds of the same library are dropped.
  find "$cache/lib" -maxdepth 1 -name "$name-*" ! -name "$name-${lib_key[$name]}" \
    -exec rm -rf {} +
}

build_libs() {
  mkdir -p "$cache/lib" "$cache/work" "$cache/src"
  # One build of the libraries at a time (two checkouts may share the cache); a second one
  # waits and then finds them built.
  exec 8>"$cache/.lock"
  flock 8
  compute_keys
  local name
  for name in "${lib_order[@]}"; do build_lib "$name"; done
}

all_prefixes() {
  local list="" name
  for name in "${lib_order[@]}"; do list+="${list:+;}$(prefix_of "$name")"; done
  echo "$list"
}

all_pc_dirs() {
  local list="" name
  for name in "${lib_order[@]}"; do list+="${list:+:}$(prefix_of "$name")/lib/pkgconfig"; done
  echo "$list"
}

# --- Osmerin ----------------------------------------------------------------------------------

build_osmerin() {
  local started
  started=$(date +%s)
  log "configuring Osmerin for Windows in $out"
  mkdir -p "$out"
  # CMake's cache holds the libraries' folders and the source folder: it goes when they change.
  if [ "$(cat "$out/.libraries" 2>/dev/null)" != "$root;$(all_prefixes)" ]; then
    rm -f "$out/CMakeCache.txt"
    echo "$root;$(all_prefixes)" >"$out/.libraries"
  fi
  OSMERIN_WINDOWS_PREFIXES="$(all_prefixes)" OSMERIN_WINDOWS_PKG_CONFIG_LIBDIR="$(all_pc_dirs)" \
    cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(uname -m)-linux-gnu/cmake \
      -DOSMERIN_WINDOWS_ICON="$out/osmerin.ico" \
      -DOSMERIN_WINDOWS_TESTS=$([ $want_tests = 1 ] && echo ON || echo OFF) >"$out/configure.log" 2>&1 ||
    { mkdir -p "$out"; tail -40 "$out/configure.log" >&2; die "configuring failed ($out/configure.log)"; }
  local targets=(--target osmerin osmerin-cli)
  [ $want_tests = 1 ] && targets=()
  OSMERIN_WINDOWS_PREFIXES="$(all_prefixes)" OSMERIN_WINDOWS_PKG_CONFIG_LIBDIR="$(all_pc_dirs)" \
    cmake --build "$out" -j"$jobs" "${targets[@]}"
  log "Osmerin built in $(( $(date +%s) - started ))s"
}

# The folder a user gets: both programs, every DLL they load, Qt's plugins, a qt.conf.
gather() {
  local dist=$out/dist/Osmerin
  rm -rf "$out/dist"
  mkdir -p "$dist/plugins/platforms" "$dist/plugins/styles" "$dist/plugins/sqldrivers"
  cp "$out/app/osmerin.exe" "$out/cli/osmerin-cli.exe" "$dist/"
  local qt
  qt=$(prefix_of qtbase)
  cp "$qt/plugins/platforms/qwindows.dll" "$dist/plugins/platforms/"
  cp "$qt"/plugins/styles/*.dll "$dist/plugins/styles/" 2>/dev/null || true
  local d
  for d in qsqlite qsqlodbc qsqlpsql qsqlmysql; do
    cp "$qt/plugins/sqldrivers/$d.dll" "$dist/plugins/sqldrivers/"
  done
  # Qt's own texts (its dialogs' buttons) in the two languages of the program.
  mkdir -p "$dist/translations"
  cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$dist/translations/"
  cp /usr/share/qt6/translations/qtbase_en.qm "$dist/translations/" 2>/dev/null || true
  printf '[Paths]\nPlugins = plugins\nTranslations = translations\n' >"$dist/qt.conf"
  # Every DLL the programs and plugins load, found among the libraries and MinGW's runtime,
  # followed to the end; Windows' own DLLs are left out.
  local search=() name
  for name in "${lib_order[@]}"; do search+=("$(prefix_of "$name")/bin"); done
  search+=("$(dirname "$($cc -print-file-name=libstdc++-6.dll)")"
    "$(dirname "$($cc -print-file-name=libwinpthread-1.dll)")" /usr/$triple/lib)
  local queue=("$dist"/*.exe "$dist"/plugins/*/*.dll) seen=" " f dll dir found
  while [ ${#queue[@]} -gt 0 ]; do
    f=${queue[0]}; queue=("${queue[@]:1}")
    for dll in $($triple-objdump -p "$f" | awk '/DLL Name:/ {print $3}'); do
      case "$seen" in *" ${dll,,} "*) continue ;; esac
      seen+="${dll,,} "
      found=""
      # Windows' names know no case (libpq's import says LIBPQ.dll).
      for dir in "${search[@]}"; do
        found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null) || true
        [ -n "$found" ] && break
      done
      if [ -n "$found" ]; then
        cp "$found" "$dist/"
        queue+=("$dist/$(basename "$found")")
      fi
    done
  done
  # The MinGW runtime DLLs are stripped of their debug data; the rest is built Release.
  $triple-strip --strip-unneeded "$dist"/*.dll "$dist"/*.exe "$dist"/plugins/*/*.dll 2>/dev/null || true
  cp "$root/README.md" "$dist/README.txt" 2>/dev/null || true
  log "gathered $(find "$dist" -type f | wc -l) files, $(du -sh "$dist" | cut -f1), in $dist"
}

package() {
  local version
  version=$(sed -n 's/^project(Osmerin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  local zip=$out/osmerin-$version-windows-x64.zip setup=$out/osmerin-$version-windows-x64-setup.exe
  rm -f "$zip" "$setup"
  (cd "$out/dist" && zip -qr9 "$zip" Osmerin)
  makensis -V2 -DVERSION="$version" -DDIST="$out/dist/Osmerin" -DOUTFILE="$setup" \
    -DICON="$out/osmerin.ico" "$here/osmerin.nsi" >&2
  log "installer: $setup ($(du -h "$setup" | cut -f1)); zip: $zip ($(du -h "$zip" | cut -f1))"
}

make_icon() {
  # The program's icon at the sizes Windows shows (the largest kept as PNG).
  local icons=$root/mainwindow/resources/icons
  mkdir -p "$out"
  icotool -c -o "$out/osmerin.ico" "$icons/osmerin-16.png" "$icons/osmerin-24.png" \
    "$icons/osmerin-32.png" "$icons/osmerin-48.png" "$icons/osmerin-64.png" \
    -r "$icons/osmerin-256.png"
}

main() {
  local started
  started=$(date +%s)
  install_packages
  build_libs
  log "libraries ready in $(( $(date +%s) - started ))s"
  [ $want_libs_only = 1 ] && return
  make_icon
  build_osmerin
  gather
  [ $want_package = 1 ] && package
  log "done in $(( $(date +%s) - started ))s"
}

main
exit
