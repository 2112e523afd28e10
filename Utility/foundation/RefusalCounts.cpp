#include "RefusalCounts.h"

RefusalCounts::RefusalCounts(size_t kept, uint64_t every) : m_kept(kept), m_every(every == 0 ? 1 : every) {}

RefusalCounts::Counted RefusalCounts::Count(const std::string& source, uint64_t kind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Counted counted;
    uint64_t* count = nullptr;
    auto key = std::make_pair(source, kind);
    auto it = m_counts.find(key);
    if (it != m_counts.end()) {
        count = &it->second;
    } else if (m_counts.size() < m_kept) {
        count = &m_counts.emplace(std::move(key), 0).first->second;
    } else {
        count = &m_shared;
        counted.shared = true;
    }
    const uint64_t now = ++*count;
    if (now % m_every == 1 % m_every) {
        counted.toWrite = now;
    }
    return counted;
}
