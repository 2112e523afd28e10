// The clock of the deployment's time rules (the 600 seconds that an installation may wait
// for its result). Monotonic, so that a change of the system time neither ends a wait
// early nor stretches it; tests put a clock of their own in its place and advance it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CSetupClock {
public:
    virtual ~CSetupClock() = default;
    // Seconds on a monotonic scale (only differences mean something).
    virtual int64_t NowSeconds() const;

    static std::shared_ptr<const CSetupClock> Monotonic();
};

// The local time as the records and items carry it: "%04d-%02d-%02d %02d:%02d:%02d".
void FormatLocalTimeNow(char16_t* out, size_t units);
