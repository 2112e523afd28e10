// The benchmark's printed table: one line a figure, beside its reference of the same run,
// their ratio, the goal and whether this run met it.
#pragma once

#include <string>
#include <vector>

namespace consolebench {

struct Spread {
    double min = 0, median = 0, max = 0;
    size_t samples = 0;
};
Spread SpreadOf(std::vector<double> values);

void PrintHeader();
// figure / reference in their unit (reference < 0: none); goal: "ratio <= 3", "<= 100 ms",
// "< 2 %", …; met: the verdict this run gives.
void PrintLine(const std::string& what, const Spread& figure, const std::string& unit, const Spread* reference,
               const std::string& goal, bool met);
// A figure that could not be measured, with the reason.
void PrintMissing(const std::string& what, const std::string& why);
void PrintNote(const std::string& text);

// CPU time (user and system) a process has used so far, in seconds; < 0 when it is gone.
double CpuSeconds(int pid);

}  // namespace consolebench
