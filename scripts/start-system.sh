#!/usr/bin/env bash
# Starts the system on loopback from the programs in the folder given as $1:
# the console service on 127.0.0.1:4700 and three agents on 127.0.0.11-13:4698, each with
# its own data folder below ./run-data/ (its logs are there too), each a computer of its
# own (name, workgroup, OS, account file). Agents join only when a console adds them: the
# command-line console adds them, one by address and two by name, and lists them.
# Prints how to stop them.
#
# Each program is checked as it starts: the script waits for its line "running;" (or its
# end). When one does not start, the script prints the first line of its files that tells
# why (its own output, or its log below Orvane/HVK/Logs/), says what was not started, stops
# everything it started and ends with status 1: the addresses and the stop command are
# printed only after a whole start.
#
# The console program PLX starts last. On a display (DISPLAY set and answering) it runs in
# the foreground: closing it, or Ctrl-C here, stops everything this start began and the
# script ends. Without one, it runs in the background under an Xvfb display of its own and
# the script leaves a picture of its login window in run-data/console.png. Every process has
# its pid in a file below run-data/, and each ends on SIGTERM with status 0.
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

# The pid files of what a start begins, in the order they are ended: the console first (it
# talks to the service and draws on its X display while it closes), the agents that a remote
# installation started on the install targets, the three agents, the service, and last the
# keeper of the console's own X display (see keep_xvfb).
pid_files() {
  local file
  for file in "$RUN/console/hvk.pid" "$RUN"/targets/*/hvk.pid "$RUN"/agent*/hvk.pid "$RUN/service/hvk.pid" \
      "$RUN"/*/hvk.pid "$RUN/xvfb/hvk.pid" "$RUN/xvfb/Xvfb.pid"; do
    [ -e "$file" ] && echo "$file"
  done | awk '!seen[$0]++'
}

source "$(dirname "${BASH_SOURCE[0]}")/process-state.sh"
export -f running

# Processes this script started itself: their exit status can be waited for.
declare -A CHILD=()

# Ends the process of a pid file with SIGTERM and waits until it has ended (the service and
# the agents flush their databases first): a minute at most, then SIGKILL. Prints one line,
# with the exit status when the process is a child of this script. False when it did not
# end with status 0.
stop_process() {  # pid-file
  local file=$1 name pid status=0
  name=${file#"$RUN"/}
  name=${name%/*}
  pid=$(cat "$file" 2>/dev/null || true)
  if ! [[ $pid =~ ^[0-9]+$ ]] || { [ -z "${CHILD[$pid]:-}" ] && ! running "$pid"; }; then
    rm -f "$file"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + 60))
  while running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1 || true
  done
  if running "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
    echo "  $name (pid $pid) did not end within a minute of SIGTERM: killed" >&2
    status=137
  fi
  if [ -n "${CHILD[$pid]:-}" ]; then
    wait "$pid" 2>/dev/null || status=$?
    unset "CHILD[$pid]"
    echo "  $name (pid $pid): ended with status $status"
  else
    echo "  $name (pid $pid): ended"
  fi
  rm -f "$file"
  [ "$status" = 0 ]
}

# Ends everything of this run-data/; false when anything did not end with status 0.
stop_all() {
  local file result=0
  while IFS= read -r file; do
    stop_process "$file" || result=1
  done < <(pid_files)
  return $result
}

# Anything still running from an earlier start goes first (agents installed on the install
# targets too). The pid files of processes that have ended (the printed stop command ends
# them and leaves their files) are only removed.
while IFS= read -r file; do
  pid=$(cat "$file" 2>/dev/null || true)
  if ! [[ $pid =~ ^[0-9]+$ ]] || ! running "$pid"; then
    rm -f "$file"
  fi
done < <(pid_files)
if [ -n "$(pid_files)" ]; then
  echo "Stopping what an earlier start left running:"
  stop_all || true
fi

# Ctrl-C (or SIGTERM) while this script runs stops everything it started, then it ends.
on_signal() {
  trap '' INT TERM
  echo
  echo "Stopping everything this start began:"
  if stop_all; then exit 0; else exit 1; fi
}
trap on_signal INT TERM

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
  CHILD[$!]=1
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

# The line that tells why a program did not start: the first line of its files that reads as
# a failure (its log below Orvane/HVK/Logs/ names the cause, e.g. an address in use; its
# output often only the code), else the last line of its output.
first_error_line() {  # folder program pid
  local dir=$1 program=$2 pid=$3 file line
  for file in "$dir/Orvane/HVK/Logs/$program.$pid.log" "$dir/$program.log"; do
    [ -f "$file" ] || continue
    line=$(grep -a -m1 -iE "cannot|could not|unable|fail|error|refused|denied|in use|not permitted|did not" "$file" \
      2>/dev/null || true)
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
  done
  line=$(grep -a -v '^[[:space:]]*$' "$dir/$program.log" 2>/dev/null | tail -n 1 || true)
  echo "${line:-it wrote nothing}"
}

# True when the program started; else prints why it did not.
check_started() {  # name program
  local name=$1 program=$2 dir="$RUN/$1" pid
  pid=$(cat "$dir/hvk.pid")
  if wait_running "$name" "$program" && kill -0 "$pid" 2>/dev/null; then
    echo "  $name: running (pid $pid), log $dir/$program.log"
    return 0
  fi
  echo "  $name: did not start: $(first_error_line "$dir" "$program" "$pid")" >&2
  echo "    (its output: $dir/$program.log; its logs: $dir/Orvane/HVK/Logs/)" >&2
  return 1
}

# A start that failed: says what was not started, stops everything this start began and
# ends with status 1.
give_up() {  # what was not started...
  local item
  trap '' INT TERM
  echo >&2
  for item in "$@"; do
    echo "Not started: $item." >&2
  done
  echo "Stopping everything this start began:" >&2
  stop_all >&2 || true
  echo "The system did not start (see above)." >&2
  exit 1
}

start service hvk-service 127.0.0.1 4700
if ! check_started service hvk-service; then
  give_up "the three agents" "the computers' addition by the command-line console" "the console program PLX"
fi
for i in 1 2 3; do
  start "agent$i" hvk-agent "127.0.0.1$i" 4698
done
failed=0
for i in 1 2 3; do
  check_started "agent$i" hvk-agent || failed=1
done
if [ "$failed" = 1 ]; then
  give_up "the computers' addition by the command-line console" "the console program PLX"
fi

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
unset CONSOLE_PASSWORD ACCOUNT_PASSWORD
if [ "$failed" = 1 ]; then
  give_up "the console program PLX (the command-line console failed above)"
fi

# The console's login window: its first dialog (the splash before it is a splash screen).
# Prints its window id once it shows; false when the console ended first or a minute passed.
login_window() {  # display pid
  local display=$1 pid=$2 id
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || return 1
    for id in $(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      if DISPLAY=$display xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# The X display of a console started without one: Xvfb, in a session of its own, with its
# pid in Xvfb.pid; this keeper's pid is the folder's hvk.pid. On SIGTERM the keeper first
# waits until the console has ended (it draws on its display while it closes: the printed
# stop command ends every hvk.pid process at once), then ends Xvfb, and ends with its status.
keep_xvfb() {  # display-number folder console-pid-file
  local number=$1 folder=$2 console=$3 xvfb status=0 stop=0 pid
  trap 'stop=1' TERM
  trap '' INT HUP
  # -noreset: the window checks' short connections leave the console's display as it is.
  setsid Xvfb ":$number" -noreset -screen 0 1600x1200x24 -dpi 96 -nolisten tcp >"$folder/Xvfb.log" 2>&1 </dev/null &
  xvfb=$!
  echo "$xvfb" > "$folder/Xvfb.pid"
  wait "$xvfb" || status=$?
  [ "$stop" = 1 ] || exit "$status"
  pid=$(cat "$console" 2>/dev/null || true)
  local deadline=$((SECONDS + 60))
  while [[ $pid =~ ^[0-9]+$ ]] && running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1 || true
  done
  kill -TERM "$xvfb" 2>/dev/null || true
  status=0
  wait "$xvfb" || status=$?
  rm -f "$folder/Xvfb.pid"
  exit "$status"
}
export -f keep_xvfb

# The console program, once the service and the agents run: on this display, or under a
# display of its own (Xvfb) when there is none. Its data folder is run-data/console/ (its
# configuration in run-data/console/config), its output in run-data/console/PLX.log.
CONSOLE_PID=""
FOREGROUND=0
if [ -x "$BIN/PLX" ]; then
  GUI_DISPLAY=${DISPLAY:-}
  if [ -n "$GUI_DISPLAY" ] && xdpyinfo -display "$GUI_DISPLAY" >/dev/null 2>&1; then
    FOREGROUND=1
  else
    GUI_DISPLAY=""
    for number in $(seq 90 120); do
      [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
      mkdir -p "$RUN/xvfb"
      rm -f "$RUN/xvfb/hvk.pid" "$RUN/xvfb/Xvfb.pid"
      setsid bash -c 'keep_xvfb "$@"' keep-xvfb "$number" "$RUN/xvfb" "$CONSOLE_DIR/hvk.pid" \
        </dev/null >/dev/null 2>&1 &
      echo $! > "$RUN/xvfb/hvk.pid"
      CHILD[$!]=1
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
      if [ -e "/tmp/.X11-unix/X$number" ]; then
        GUI_DISPLAY=":$number"
        echo
        echo "No display: started Xvfb on $GUI_DISPLAY for the console; nothing"
        echo "  shows on a screen (look at it with e.g. x11vnc -display $GUI_DISPLAY, or start ./run.sh from a desktop)."
        break
      fi
      stop_process "$RUN/xvfb/hvk.pid" >/dev/null || true
    done
  fi
  if [ -n "$GUI_DISPLAY" ]; then
    mkdir -p "$CONSOLE_DIR/config"
    chmod 700 "$CONSOLE_DIR/config"
    # Qt's runtime folder, where the environment has none.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
      mkdir -p "$CONSOLE_DIR/runtime"
      chmod 700 "$CONSOLE_DIR/runtime"
      export XDG_RUNTIME_DIR="$CONSOLE_DIR/runtime"
    fi
    # The upload dialog of the remote-installation settings opens in the desktop folder: the
    # console's own (its user-dirs.dirs), which holds a copy of the agent package.
    mkdir -p "$CONSOLE_DIR/Desktop"
    rm -f "$CONSOLE_DIR/config/user-dirs.dirs"
    printf 'XDG_DESKTOP_DIR="%s"\n' "$CONSOLE_DIR/Desktop" > "$CONSOLE_DIR/config/user-dirs.dirs"
    if [ -e "$BIN/$PACKAGE" ]; then
      cp -f "$BIN/$PACKAGE" "$CONSOLE_DIR/Desktop/$PACKAGE"
    fi
    rm -f "$CONSOLE_DIR/hvk.pid" "$RUN/console.png"
    (
      export DISPLAY="$GUI_DISPLAY" HVK_COMMON_APPDATA="$CONSOLE_DIR" XDG_CONFIG_HOME="$CONSOLE_DIR/config"
      unset HVK_MC_DATA_FOLDER HVK_MC_SOURCE_ADDRESS HVK_MC_LISTEN_ADDRESS HVK_MC_LISTEN_PORT HVK_MODULE_DIR
      # On the X display, whatever platform the calling environment chose for Qt.
      export QT_QPA_PLATFORM=xcb
      exec setsid "$BIN/PLX" >"$CONSOLE_DIR/PLX.log" 2>&1 </dev/null
    ) &
    CONSOLE_PID=$!
    echo "$CONSOLE_PID" > "$CONSOLE_DIR/hvk.pid"
    CHILD[$CONSOLE_PID]=1
    echo
    echo "Console program PLX started on display $GUI_DISPLAY (pid $CONSOLE_PID, output $CONSOLE_DIR/PLX.log):"
    echo "  log in to HVK-SERVER (or 127.0.0.1) as admin with the password in $PASSWORD_FILE."
    if [ -e "$CONSOLE_DIR/Desktop/$PACKAGE" ]; then
      echo "  The agent package for its remote-installation settings: $CONSOLE_DIR/Desktop/$PACKAGE"
      echo "  (the folder the upload dialog opens)."
    fi
    if ! window=$(login_window "$GUI_DISPLAY" "$CONSOLE_PID"); then
      echo "  Its login window did not show: $(first_error_line "$CONSOLE_DIR" PLX "$CONSOLE_PID")" >&2
      echo "    (its output: $CONSOLE_DIR/PLX.log)" >&2
      give_up "the console program PLX"
    elif [ "$FOREGROUND" = 0 ]; then
      # A picture of it, for want of a screen, once the login window has been drawn.
      if [ ! -x "$BIN/hvk-grab" ]; then
        echo "  (no picture of it: $BIN/hvk-grab is missing)" >&2
      else
        sleep 1
        if DISPLAY=$GUI_DISPLAY "$BIN/hvk-grab" --window "$window" "$RUN/console.png"; then
          echo "  A picture of its login window: $RUN/console.png"
        else
          echo "  (the picture of its login window could not be taken)" >&2
        fi
      fi
    fi
  else
    echo "No display and no Xvfb display could be started." >&2
    give_up "the console program PLX"
  fi
else
  echo
  echo "The console program $BIN/PLX is not there (a build without it): it was not started."
fi

echo
echo "Console service: 127.0.0.1:4700 (name HVK-SERVER); agents: AGENT1-3 = 127.0.0.11-13:4698."
echo "Console account: admin; its password is in $PASSWORD_FILE (nowhere else)."
echo "List the computers again:"
echo "  HVK_NAMES_FILE=$RUN/names.ini HVK_COMMON_APPDATA=$CONSOLE_DIR HVK_MC_DATA_FOLDER=$CONSOLE_DIR \\"
echo "  $BIN/hvk-console-cli --server HVK-SERVER hosts < $PASSWORD_FILE"
echo "Names table: $RUN/names.ini (HVK_NAMES_FILE)."
if [ "$INSTALL" = 1 ]; then
  echo "Install targets: TARGET1 = 127.0.0.21 and TARGET2 = 127.0.0.22 (folders below $RUN/targets);"
  echo "  their account and its password are in $TARGETS_FILE (nowhere else); the agent package is of the Workstation Edition."
fi

if [ "$FOREGROUND" = 1 ] && [ -n "$CONSOLE_PID" ]; then
  # The console runs in the foreground: its end (or Ctrl-C) ends everything.
  echo
  echo "Close the console (or press Ctrl-C here) to stop everything this start began."
  status=0
  wait "$CONSOLE_PID" || status=$?
  trap '' INT TERM
  unset "CHILD[$CONSOLE_PID]"
  rm -f "$CONSOLE_DIR/hvk.pid"
  echo
  echo "The console ended with status $status; stopping everything this start began:"
  if stop_all && [ "$status" = 0 ]; then exit 0; else exit 1; fi
fi
echo "To stop them: kill \$(cat $RUN/*/hvk.pid $RUN/targets/*/hvk.pid 2>/dev/null)"
exit 0
