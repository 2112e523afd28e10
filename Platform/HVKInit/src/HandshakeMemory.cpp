#include "HandshakeMemory.h"

#include <malloc.h>

namespace hvkmc {

void HandshakeMemory::Started()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_inProgress;
}

void HandshakeMemory::Ended()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inProgress > 0) {
            --m_inProgress;
        }
        ++m_endedSinceRelease;
        if (m_inProgress != 0 || m_endedSinceRelease < kHandshakesPerRelease) {
            return;
        }
        m_endedSinceRelease = 0;
        ++m_releases;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

uint64_t HandshakeMemory::Releases() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releases;
}

}  // namespace hvkmc
