// A stand-in of the backup program of a managed computer, which is not part of this
// system: a peer named "ORVANE_HVK_PIPE_MSG" that connects to the agent's message centre
// and answers module 6 type 21 with the program's release, version and hardware id.
//
// Its identity comes from "backup-program.ini" in the agent's data folder:
//   [Program]
//   Installed=1        0: no backup program answers (the agent's refusals)
//   Release=1          "KVReleaseVersion"
//   Version=13.0       "KVVersion" (the server accepts major version 13 only)
//   HardwareId=...     "KVHDID"; made once and kept when missing
// The stand-in runs as a child process of hvk-agent ("hvk-agent --backup-program") and
// ends with it.
#pragma once

#include <sys/types.h>

namespace hvkhost {

// Starts the child unless the program is configured as not installed; 0 when none runs.
pid_t StartBackupProgram();
void StopBackupProgram(pid_t child);
// The child's main: serves until SIGTERM or SIGINT.
int RunBackupProgram();

}  // namespace hvkhost
