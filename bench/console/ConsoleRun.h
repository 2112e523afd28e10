// One run of the benchmark against one database: the service started on it, the console's
// windows in this process (offscreen, the console's own style sheet and start-up), logged
// in through the login window, and the figures printed as they are measured.
#pragma once

#include <cstdint>
#include <string>

#include "BenchData.h"

namespace consolebench {

struct RunOptions {
    DataSizes sizes;
    std::string cachedDatabase;
    // Only the Groups list's fill (and its reference); otherwise every figure.
    bool fillOnly = false;
    int idleSeconds = 60;
    int rounds = 5;
    // How long one figure may take before it counts as missed.
    int patienceSeconds = 600;
    // Exclusion rows of the options window's task.
    int exclusionRows = 1000;
    // Plain groups added to the database, each computer a member of one of them.
    uint32_t groups = 0;
    // Tasks added to the database, the first deployed to every computer: the Tasks page's
    // figures are measured after the fill (and only they, with the fill).
    uint32_t tasks = 0;
    // When not empty, the fill's figure (ms) is written to this file for the caller.
    std::string fillFigureFile;
};

// The process's exit status: 0 when every figure was measured (met or not).
int RunConsole(const RunOptions& options);

}  // namespace consolebench
