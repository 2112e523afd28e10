/*
 * Turns samples into rows of a text table on stdout and reads a process's CPU time from /proc.
 * SpreadOf reduces samples to a Spread, which PrintLine formats beside an optional reference; the
 * verdict is passed in, not worked out here. Each print flushes, so rows appear at once even
 * through a pipe.
 */
#include "Report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace consolebench {

Spread SpreadOf(std::vector<double> values)
{
    Spread s;
    // No samples leave all fields zero; front() and back() below need at least one.
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.min = values.front();
    s.max = values.back();
    // An even count averages the middle two: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.samples = n;
    return s;
}

namespace {

std::string Text(const Spread& s, const std::string& unit)
{
    char text[96];
    // A single sample is its own min, median and max, so one number is enough.
    if (s.samples <= 1) {
        std::snprintf(text, sizeof text, "%.3g %s", s.median, unit.c_str());
    } else {
        std::snprintf(text, sizeof text, "%.3g/%.3g/%.3g %s", s.min, s.median, s.max, unit.c_str());
    }
    return text;
}

}  // namespace

void PrintHeader()
{
    std::printf("%-46s %-26s %-26s %-7s %-14s %s\n", "what", "figure (min/median/max)", "reference, same run",
                "ratio", "goal", "verdict");
    std::fflush(stdout);
}

void PrintLine(const std::string& what, const Spread& figure, const std::string& unit, const Spread* reference,
               const std::string& goal, bool met)
{
    char ratio[32] = "-";
    // Without a reference, or with a zero median that cannot be divided by, the ratio stays "-".
    if (reference && reference->median > 0) {
        std::snprintf(ratio, sizeof ratio, "%.2f", figure.median / reference->median);
    }
    std::printf("%-46s %-26s %-26s %-7s %-14s %s\n", what.c_str(), Text(figure, unit).c_str(),
                reference ? Text(*reference, unit).c_str() : "-", ratio, goal.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
}

void PrintMissing(const std::string& what, const std::string& why)
{
    std::printf("%-46s not measured: %s\n", what.c_str(), why.c_str());
    std::fflush(stdout);
}

void PrintNote(const std::string& text)
{
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

double CpuSeconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return -1;
    }
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Both times are in clock ticks: 250 ticks at 100 per second give 2.5.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace consolebench
