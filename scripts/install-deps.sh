#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tool need; does nothing
# when they are all present. Runs apt-get through sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libxml2-dev libxml2-utils libsqlite3-dev
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  libqt6sql6-sqlite libqt6sql6-odbc
  libqt6sql6-psql libqt6sql6-mysql libpq-dev libmariadb-dev postgresql mariadb-server
  unixodbc unixodbc-dev tdsodbc freetds-bin
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus
  libarchive-dev zlib1g-dev gzip xz-utils bzip2 zstd zip
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  fonts-noto-cjk
  sqlite3 python3
  dpkg-dev lintian desktop-file-utils man-db
  # The Windows build (packaging/windows/build.sh) and its tests under Wine
  # (scripts/windows-test.sh).
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools nsis icoutils tcl make perl
  wine wine64 xvfb xauth python3-pil
)
# Benchmarks compare against these; only ./bench asks for them.
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(python3-pandas python3-lxml python3-sqlalchemy time)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >&2
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
