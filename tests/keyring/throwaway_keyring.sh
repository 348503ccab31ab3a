#!/usr/bin/env bash
# Starts a throw-away Secret Service for the tests and prints the address of its session bus
# and the HOME it keeps its keyrings in, once the service answers:
#   throwaway_keyring.sh OWNER_PID [LIFETIME_SECONDS]
# A D-Bus session bus of its own (dbus-run-session) carries gnome-keyring-daemon, whose login
# keyring is made and unlocked with a password of its own, in a fresh temporary folder. The
# daemon and the bus stop, and the folder goes, as soon as OWNER_PID ends, or after the
# lifetime (default 900 s) should the owner hang.
set -euo pipefail
owner=$1
lifetime=${2:-900}

command -v gnome-keyring-daemon >/dev/null ||
  { echo "throwaway_keyring: gnome-keyring is not installed (Debian package gnome-keyring)" >&2; exit 1; }
command -v dbus-run-session >/dev/null ||
  { echo "throwaway_keyring: dbus-run-session is not installed (Debian package dbus)" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/osmerin-keyring-XXXXXX")
mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/home/.local/share" \
  XDG_CONFIG_HOME="$dir/home/.config"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

# Detached, holding none of the caller's pipes; the bus ends when the script inside it ends.
setsid dbus-run-session -- bash -c '
  dir=$1 owner=$2 lifetime=$3
  printf %s throwaway-keyring-pw |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/keyring.log" 2>&1 &
  keyring=$!
  for ((i = 0; i < 300; i++)); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; then
      echo "$DBUS_SESSION_BUS_ADDRESS" >"$dir/bus.tmp" && mv "$dir/bus.tmp" "$dir/bus"
      break
    fi
    sleep 0.1
  done
  while kill -0 "$owner" 2>/dev/null && [ "$SECONDS" -lt "$lifetime" ]; do sleep 1; done
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  rm -rf "$dir"
' _ "$dir" "$owner" "$lifetime" </dev/null >/dev/null 2>&1 &

for ((i = 0; i < 400; i++)); do
  [ -f "$dir/bus" ] && break
  sleep 0.1
done
if [ ! -f "$dir/bus" ]; then
  echo "throwaway_keyring: the Secret Service did not start" >&2
  [ -f "$dir/keyring.log" ] && tail -n 20 "$dir/keyring.log" >&2
  exit 1
fi
cat "$dir/bus"
echo "$dir/home"
