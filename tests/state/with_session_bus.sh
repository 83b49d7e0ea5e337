#!/bin/sh
# Runs a command on a private session bus, with a throwaway home so nothing touches the user's
# keyrings. "keyring" also starts an unlocked gnome-keyring Secret Service there, "nokeyring" one
# that has no keyring yet (the first store would ask for a new keyring's password).
# Exit 77 (skipped) when the tools are missing.
mode=$1; shift
command -v dbus-run-session >/dev/null || { echo "dbus-run-session is not installed"; exit 77; }
if [ "$mode" = keyring ] || [ "$mode" = nokeyring ]; then
  command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring is not installed"; exit 77; }
fi
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VORLANE_TEST_BUS_MODE="$mode"
dbus-run-session -- sh -c '
  if [ "$VORLANE_TEST_BUS_MODE" = keyring ]; then
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
  elif [ "$VORLANE_TEST_BUS_MODE" = nokeyring ]; then
    gnome-keyring-daemon --daemonize --components=secrets >/dev/null 2>&1 || exit 77
  fi
  exec "$@"' sh "$@"
