// The memory a call allocates, as this program counts it: operator new and delete of the
// whole process (this program's and the modules it loads) are replaced by ones that keep the
// bytes in use, so a test can tell the most a call held at once, whatever it built.
#pragma once

#include <cstddef>

namespace logtest {

// While one lives: the most bytes in use through operator new beyond those in use when it
// began. One at a time.
class AllocationPeak {
public:
    AllocationPeak();
    ~AllocationPeak();
    AllocationPeak(const AllocationPeak&) = delete;
    AllocationPeak& operator=(const AllocationPeak&) = delete;

    size_t Bytes() const;

private:
    long long m_start;
};

}  // namespace logtest
