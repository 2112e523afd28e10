#!/usr/bin/env bash
# Starts the system on loopback from the programs in the folder given as $1:
# the console service on 127.0.0.1:4700 and three agents on 127.0.0.11-13:4698, each with
# its own data folder below ./run-data/ (its logs are there too), each a computer of its
# own (name, workgroup, OS, account file). Agents join only when a console adds them: the
# command-line console adds them, one by address and two by name, and lists them.
# Prints how to stop them.
#
# Two install targets of the remote installation, TARGET1 = 127.0.0.21 and TARGET2 =
# 127.0.0.22, are folders below run-data/targets/ (what the installer module reaches as
# computers); both have the account "installer", whose password is made for each start and
# written only to run-data/install-targets.txt (0600). The command-line console uploads the
# built agent package, so that a console can install the agent there.
#
# The service's console account gets a random password made once for this run-data/ and
# kept only in run-data/console-password.txt (0600); the published default of HVKDB.ini is
# not used. Everything the script and the programs write is private to the user (umask 077).
set -euo pipefail
umask 077

BIN=${1:?usage: start-system.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)
RUN=$(pwd)/run-data
mkdir -p "$RUN"

for program in hvk-service hvk-agent hvk-console-cli hvk-account HVKInit.so NodeMgr.so; do
  if [ ! -e "$BIN/$program" ]; then
    echo "$BIN/$program is missing; build first." >&2
    exit 1
  fi
done

# Anything still running from an earlier start goes first (agents installed on the install
# targets too).
for pidfile in "$RUN"/*/hvk.pid "$RUN"/targets/*/hvk.pid; do
  [ -e "$pidfile" ] || continue
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    echo "Stopping the earlier process $pid ($(dirname "$pidfile"))"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
done

# The console password of this run-data/: made on the first start, read again on the
# later ones. The service gets it through HVK_CONSOLE_PASSWORD_FILE when it makes its
# account; a service folder made without it still has another password.
PASSWORD_FILE="$RUN/console-password.txt"
if [ -L "$PASSWORD_FILE" ] || { [ -e "$PASSWORD_FILE" ] && [ ! -f "$PASSWORD_FILE" ]; }; then
  echo "$PASSWORD_FILE is not a plain file; remove it." >&2
  exit 1
fi
if [ ! -s "$PASSWORD_FILE" ]; then
  if [ -e "$RUN/service/Orvane/HVK/HVK.DB" ]; then
    echo "$RUN/service was made before $PASSWORD_FILE existed, with another console password;" >&2
    echo "remove $RUN to start afresh." >&2
    exit 1
  fi
  rm -f "$PASSWORD_FILE"
  head -c 18 /dev/urandom | base64 | tr '+/' '-_' > "$PASSWORD_FILE"
fi
chmod 600 "$PASSWORD_FILE"

# Loopback "computers" get names without system edits: one names table for everyone.
rm -f "$RUN/names.ini"
cat > "$RUN/names.ini" <<NAMES
[names]
HVK-SERVER=127.0.0.1
AGENT1=127.0.0.11
AGENT2=127.0.0.12
AGENT3=127.0.0.13
TARGET1=127.0.0.21
TARGET2=127.0.0.22
NAMES
export HVK_NAMES_FILE="$RUN/names.ini"

start() {  # name program address port
  local name=$1 program=$2 address=$3 port=$4
  local dir="$RUN/$name"
  mkdir -p "$dir"
  rm -f "$dir/$program.log" "$dir/hvk.pid"
  (
    export HVK_COMMON_APPDATA="$dir"
    export HVK_MC_LISTEN_ADDRESS="$address"
    export HVK_MC_LISTEN_PORT="$port"
    unset HVK_MC_DATA_FOLDER HVK_MC_SOURCE_ADDRESS HVK_MODULE_DIR HVK_CONSOLE_PASSWORD_FILE
    if [ "$program" = hvk-service ]; then
      export HVK_CONSOLE_PASSWORD_FILE="$PASSWORD_FILE"
    fi
    exec setsid "$BIN/$program" >"$dir/$program.log" 2>&1 </dev/null
  ) &
  echo $! > "$dir/hvk.pid"
}

# Each computer's own settings: name, workgroup, OS, the address it reports and its
# accounts (the account file of the "file" logon backend, made with hvk-account). The
# account passwords are made fresh for every start and never written down in clear.
declare -A WORKGROUP=([1]=OFFICE [2]=OFFICE [3]=LAB)
declare -A OSNAME=([1]="Windows 10 Pro" [2]="Windows 7 Professional" [3]="Windows Server 2019 Standard")
declare -A ACCOUNT_PASSWORD
mkdir -p "$RUN/service/Orvane/HVK"
chmod 700 "$RUN/service" "$RUN/service/Orvane" "$RUN/service/Orvane/HVK"
rm -f "$RUN/service/Orvane/HVK/netwire.ini"
cat > "$RUN/service/Orvane/HVK/netwire.ini" <<NET
[Adapter]
Address=127.0.0.1
[Computer]
Name=HVK-SERVER
Workgroup=SERVERS
[PushInstall]
Root=$RUN/targets
NET

# The install targets, when this build has the remote installation: each a folder with what
# the computer is and its account file; one account for both, its password made now.
PACKAGE=hvk-agent-setup.exe
TARGETS_FILE="$RUN/install-targets.txt"
INSTALL=1
for program in DeployMgr.so DiskIO.so PushInstall.so PLXCSetting.exe "$PACKAGE"; do
  [ -e "$BIN/$program" ] || INSTALL=0
done
rm -f "$TARGETS_FILE"
if [ "$INSTALL" = 1 ]; then
  TARGET_PASSWORD="In-$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')"
  for i in 1 2; do
    target="$RUN/targets/127.0.0.2$i"
    mkdir -p "$target"
    chmod 700 "$RUN/targets" "$target"
    rm -f "$target/target.ini" "$target/accounts"
    cat > "$target/target.ini" <<TARGET
[Computer]
Name=TARGET$i
Workgroup=OFFICE
OSName=Windows 10 Pro
[Target]
OSLanguage=1033
BackupVersion=13.0
TARGET
    printf '%s\n' "$TARGET_PASSWORD" | "$BIN/hvk-account" "$target/accounts" installer
  done
  {
    echo "# The install targets of this start: computer, address, account, password."
    echo "TARGET1 127.0.0.21 installer $TARGET_PASSWORD"
    echo "TARGET2 127.0.0.22 installer $TARGET_PASSWORD"
  } > "$TARGETS_FILE"
  chmod 600 "$TARGETS_FILE"
  unset TARGET_PASSWORD
fi
for i in 1 2 3; do
  data="$RUN/agent$i/Orvane/HVK"
  mkdir -p "$data"
  chmod 700 "$RUN/agent$i" "$RUN/agent$i/Orvane" "$data"
  rm -f "$data/netwire.ini"
  cat > "$data/netwire.ini" <<NET
[Adapter]
Address=127.0.0.1$i
Mac=02-00-00-00-00-1$i
[Computer]
Name=AGENT$i
Workgroup=${WORKGROUP[$i]}
OSName=${OSNAME[$i]}
[Logon]
Backend=file
AccountFile=$data/accounts
NET
  ACCOUNT_PASSWORD[$i]="Bk-$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')"
  printf '%s\n' "${ACCOUNT_PASSWORD[$i]}" | "$BIN/hvk-account" "$data/accounts" "backup$i"
done

# Until the program says it serves (a slow build may take seconds), it ended, or a minute
# passed.
wait_running() {  # name program
  local dir="$RUN/$1" program=$2
  for _ in $(seq 600); do
    grep -q "running;" "$dir/$program.log" 2>/dev/null && return 0
    kill -0 "$(cat "$dir/hvk.pid")" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start service hvk-service 127.0.0.1 4700
wait_running service hvk-service || true
for i in 1 2 3; do
  start "agent$i" hvk-agent "127.0.0.1$i" 4698
done
for i in 1 2 3; do
  wait_running "agent$i" hvk-agent || true
done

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

# The command-line console logs in with the console account and adds the three computers.
CONSOLE_PASSWORD=$(head -n1 "$PASSWORD_FILE")
CONSOLE_DIR="$RUN/console"
mkdir -p "$CONSOLE_DIR"
chmod 700 "$CONSOLE_DIR"
# Its key and its pin of this service's key stay with this run-data/: a new run-data/ gives
# the service a new key, which a pin kept elsewhere would refuse.
console() {
  HVK_COMMON_APPDATA="$CONSOLE_DIR" HVK_MC_DATA_FOLDER="$CONSOLE_DIR" \
    "$BIN/hvk-console-cli" --server HVK-SERVER --user admin "$@"
}
if [ "$failed" = 0 ]; then
  echo
  echo "Adding the computers through the command-line console:"
  if ! printf '%s\n%s\n%s\n%s\n' "$CONSOLE_PASSWORD" "${ACCOUNT_PASSWORD[1]}" "${ACCOUNT_PASSWORD[2]}" \
      "${ACCOUNT_PASSWORD[3]}" | console add 127.0.0.11 backup1 AGENT2 backup2 AGENT3 backup3; then
    echo "  (a computer was refused; see $RUN/agent*/hvk-agent.log)" >&2
    failed=1
  fi
  sleep 2
  echo
  echo "Managed computers:"
  printf '%s\n' "$CONSOLE_PASSWORD" | console hosts || failed=1
  echo
  echo "Groups:"
  printf '%s\n' "$CONSOLE_PASSWORD" | console groups || failed=1
  if [ "$INSTALL" = 1 ]; then
    echo
    echo "Uploading the agent package for the remote installation:"
    printf '%s\n' "$CONSOLE_PASSWORD" | console upload "$BIN/$PACKAGE" 1 || failed=1
  fi
fi
unset CONSOLE_PASSWORD ACCOUNT_PASSWORD

# The console program, once the service and the agents run: on this display, or under a
# display of its own (Xvfb) when there is none. Its data folder is run-data/console/ (its
# configuration in run-data/console/config), its output in run-data/console/PLX.log.
CONSOLE_STARTED=0
if [ -x "$BIN/PLX" ] && [ "$failed" = 0 ]; then
  GUI_DISPLAY=${DISPLAY:-}
  if [ -z "$GUI_DISPLAY" ] || ! xdpyinfo -display "$GUI_DISPLAY" >/dev/null 2>&1; then
    GUI_DISPLAY=""
    for number in $(seq 90 120); do
      [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
      mkdir -p "$RUN/xvfb"
      rm -f "$RUN/xvfb/hvk.pid"
      setsid Xvfb ":$number" -screen 0 1600x1200x24 -nolisten tcp >"$RUN/xvfb/Xvfb.log" 2>&1 </dev/null &
      echo $! > "$RUN/xvfb/hvk.pid"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
      if [ -e "/tmp/.X11-unix/X$number" ]; then
        GUI_DISPLAY=":$number"
        echo
        echo "No display: the console runs under Xvfb on $GUI_DISPLAY (nothing shows on a screen;"
        echo "  look at it with e.g. x11vnc -display $GUI_DISPLAY, or start ./run.sh from a desktop)."
        break
      fi
      kill "$(cat "$RUN/xvfb/hvk.pid")" 2>/dev/null || true
      rm -f "$RUN/xvfb/hvk.pid"
    done
  fi
  if [ -n "$GUI_DISPLAY" ]; then
    mkdir -p "$CONSOLE_DIR/config"
    chmod 700 "$CONSOLE_DIR/config"
    # The upload dialog of the remote-installation settings opens in the desktop folder: the
    # console's own (its user-dirs.dirs), which holds a copy of the agent package.
    mkdir -p "$CONSOLE_DIR/Desktop"
    rm -f "$CONSOLE_DIR/config/user-dirs.dirs"
    printf 'XDG_DESKTOP_DIR="%s"\n' "$CONSOLE_DIR/Desktop" > "$CONSOLE_DIR/config/user-dirs.dirs"
    if [ -e "$BIN/$PACKAGE" ]; then
      cp -f "$BIN/$PACKAGE" "$CONSOLE_DIR/Desktop/$PACKAGE"
    fi
    rm -f "$CONSOLE_DIR/hvk.pid"
    (
      export DISPLAY="$GUI_DISPLAY" HVK_COMMON_APPDATA="$CONSOLE_DIR" XDG_CONFIG_HOME="$CONSOLE_DIR/config"
      unset HVK_MC_DATA_FOLDER HVK_MC_SOURCE_ADDRESS HVK_MC_LISTEN_ADDRESS HVK_MC_LISTEN_PORT HVK_MODULE_DIR
      exec setsid "$BIN/PLX" >"$CONSOLE_DIR/PLX.log" 2>&1 </dev/null
    ) &
    echo $! > "$CONSOLE_DIR/hvk.pid"
    CONSOLE_STARTED=1
    echo
    echo "Console program PLX started on display $GUI_DISPLAY (pid $(cat "$CONSOLE_DIR/hvk.pid"), output $CONSOLE_DIR/PLX.log):"
    echo "  log in to HVK-SERVER (or 127.0.0.1) as admin with the password in $PASSWORD_FILE."
    if [ -e "$CONSOLE_DIR/Desktop/$PACKAGE" ]; then
      echo "  The agent package for its remote-installation settings: $CONSOLE_DIR/Desktop/$PACKAGE"
      echo "  (the folder the upload dialog opens)."
    fi
  else
    echo "No display and no Xvfb display could be started: the console program was not started." >&2
  fi
fi

echo
echo "Console service: 127.0.0.1:4700 (name HVK-SERVER); agents: AGENT1-3 = 127.0.0.11-13:4698."
echo "Console account: admin; its password is in $PASSWORD_FILE (nowhere else)."
echo "List the computers again: $BIN/hvk-console-cli --server HVK-SERVER hosts < $PASSWORD_FILE"
echo "  (with HVK_NAMES_FILE=$RUN/names.ini, HVK_COMMON_APPDATA=$CONSOLE_DIR and HVK_MC_DATA_FOLDER=$CONSOLE_DIR)"
echo "Names table: $RUN/names.ini (HVK_NAMES_FILE)."
if [ "$INSTALL" = 1 ]; then
  echo "Install targets: TARGET1 = 127.0.0.21 and TARGET2 = 127.0.0.22 (folders below $RUN/targets);"
  echo "  their account and its password are in $TARGETS_FILE (nowhere else); the agent package is edition 1."
fi
echo "To stop them: kill \$(cat $RUN/*/hvk.pid $RUN/targets/*/hvk.pid 2>/dev/null)"
exit $failed
