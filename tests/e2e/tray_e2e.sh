#!/bin/sh
# Runs the tray test on a private session bus with an unlocked throwaway keyring, so the agent
# neither prompts on the test display nor touches the user's keyrings; exit 77 where a tool is
# missing.
command -v dbus-run-session >/dev/null || { echo "dbus-run-session is not installed"; exit 77; }
command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring is not installed"; exit 77; }
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
  exec "$@"' sh "$@"
