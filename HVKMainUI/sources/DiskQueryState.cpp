#include "DiskQueryState.h"

std::atomic<int32_t>& DiskQueryState()
{
    static std::atomic<int32_t> state{DISKQUERY_PENDING};
    return state;
}
