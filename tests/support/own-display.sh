#!/usr/bin/env bash
# Runs a command under an X server of its own: usage
#   own-display.sh <command> [arguments]
# Xvfb chooses the display number itself (-displayfd) and says it only once it accepts
# connections, so tests started at the same moment never take the same display (as
# xvfb-run -a can, which picks a number before its server claims it) and need not wait
# for one another. Only local clients can connect (no TCP). The server ends with the command.
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 <command> [arguments]" >&2
  exit 2
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/hvk-display-XXXXXX") || exit 2
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# On a loaded machine a server now and then fails at start ("XKB: Failed to compile keymap"):
# a fresh one is tried before the test is given up.
pdeath=
if setpriv --pdeathsig KILL true 2>/dev/null; then
  pdeath="setpriv --pdeathsig KILL"
fi
number=
for attempt in 1 2 3; do
  rm -f "$folder/display"
  mkfifo "$folder/display" || exit 2
  # -noreset: no keymap built again whenever the last client leaves, while the next connects.
  # The server ends with this script even when it is killed before its trap can run.
  $pdeath Xvfb -displayfd 3 -noreset -screen 0 1600x1200x24 -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
  server=$!
  # The number arrives once the server is ready; a server that ends first closes the pipe.
  read -r -t 60 number <"$folder/display"
  number=$(printf '%s' "$number" | tr -dc 0-9)
  [ -n "$number" ] && break
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
  echo "Xvfb did not start (attempt $attempt):" >&2
  cat "$folder/xvfb.log" >&2
done
if [ -z "$number" ]; then
  exit 2
fi

export DISPLAY=":$number"
unset XAUTHORITY
"$@"
