# shellcheck shell=bash
# Sourced by start-system.sh: whether a process it started still runs.

# True while the process runs: one that has ended but is not yet reaped (a zombie, when its
# parent has not looked yet) has ended too. The signal check and the read of its state are
# two looks: when this shell reaps the process between them (it reaps every ended child
# whenever it waits for another, such as a command substitution), its /proc entry is gone
# by the read, and that is an end too, not a process whose state could not be read.
running() {  # pid
  local stat
  kill -0 "$1" 2>/dev/null || return 1
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
