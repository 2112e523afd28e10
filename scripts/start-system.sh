#!/usr/bin/env bash
# Starts the system on loopback from the programs in the folder given as $1:
# the console service on 127.0.0.1:4700 and three agents on 127.0.0.11-13:4698, each with
# its own data folder below ./run-data/ (its logs are there too). Prints how to stop them.
set -euo pipefail

BIN=${1:?usage: start-system.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)
RUN=$(pwd)/run-data
mkdir -p "$RUN"

for program in hvk-service hvk-agent HVKInit.so; do
  if [ ! -e "$BIN/$program" ]; then
    echo "$BIN/$program is missing; build first." >&2
    exit 1
  fi
done

# Anything still running from an earlier start goes first.
for pidfile in "$RUN"/*/hvk.pid; do
  [ -e "$pidfile" ] || continue
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    echo "Stopping the earlier process $pid ($(dirname "$pidfile"))"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
done

# Loopback "computers" get names without system edits: one names table for everyone.
cat > "$RUN/names.ini" <<NAMES
[names]
HVK-SERVER=127.0.0.1
AGENT1=127.0.0.11
AGENT2=127.0.0.12
AGENT3=127.0.0.13
NAMES
export HVK_NAMES_FILE="$RUN/names.ini"

start() {  # name program address port
  local name=$1 program=$2 address=$3 port=$4
  local dir="$RUN/$name"
  mkdir -p "$dir"
  (
    export HVK_COMMON_APPDATA="$dir"
    export HVK_MC_LISTEN_ADDRESS="$address"
    export HVK_MC_LISTEN_PORT="$port"
    unset HVK_MC_DATA_FOLDER HVK_MC_SOURCE_ADDRESS HVK_MODULE_DIR
    exec setsid "$BIN/$program" >"$dir/$program.log" 2>&1 </dev/null
  ) &
  echo $! > "$dir/hvk.pid"
}

start service hvk-service 127.0.0.1 4700
sleep 0.5
for i in 1 2 3; do
  start "agent$i" hvk-agent "127.0.0.1$i" 4698
done
sleep 1

failed=0
for dir in service agent1 agent2 agent3; do
  pid=$(cat "$RUN/$dir/hvk.pid")
  if kill -0 "$pid" 2>/dev/null; then
    echo "  $dir: running (pid $pid), log $RUN/$dir/$( [ "$dir" = service ] && echo hvk-service || echo hvk-agent ).log"
  else
    echo "  $dir: did not start; see its log in $RUN/$dir/" >&2
    failed=1
  fi
done
echo
echo "Console service: 127.0.0.1:4700 (name HVK-SERVER); agents: AGENT1-3 = 127.0.0.11-13:4698."
echo "Names table: $RUN/names.ini (HVK_NAMES_FILE)."
echo "To stop them: kill \$(cat $RUN/*/hvk.pid)"
exit $failed
