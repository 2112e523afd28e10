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
//
// It proves itself to the agent by holding the agent's own key: its centre keeps its name
// in a folder of its own but loads its identity from the agent's identity folder, so both
// ends see the other as PEERKEY_LOCAL. The agent's centre admits the name
// "ORVANE_HVK_PIPE_MSG" only from such a peer, and the stand-in in turn serves and stays
// connected only to a peer holding that same key.
#pragma once

#include <sys/types.h>

#include <string>

namespace hvkhost {

// Starts this process's message centre (the same one the host then uses) and returns the
// folder of its key; empty when the centre cannot say.
std::string AgentKeyFolder(const char16_t* configFile);
// Starts the child unless the program is configured as not installed; 0 when none runs.
// identityFolder: the folder of the agent's key (its centre's, once initialised).
pid_t StartBackupProgram(const std::string& identityFolder);
void StopBackupProgram(pid_t child);
// The child's main: serves until SIGTERM or SIGINT.
int RunBackupProgram();

}  // namespace hvkhost
