// The open folder listings of the lister: each a non-zero 32-bit handle over an open
// folder, read page by page. A page goes out only once its reply fits; a reply that did
// not fit is sent again from the same entries. Listings idle for longer than the idle time
// are closed; when the table is full the least recently used one makes room.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ResultCode.h"

namespace remotedisk {

struct FindEntry {
    std::string name;
    uint32_t attributes = 0;  // 0x10 a folder, 0x80 anything else
    uint64_t writeTime = 0;   // FILETIME
    uint64_t size = 0;
};

struct FindPage {
    std::vector<FindEntry> entries;
    bool end = false;  // no entry follows this page
};

class CFolderListings {
public:
    static constexpr size_t kMaxListings = 256;

    explicit CFolderListings(std::chrono::milliseconds idle);
    ~CFolderListings();
    CFolderListings(const CFolderListings&) = delete;
    CFolderListings& operator=(const CFolderListings&) = delete;

    // Delivers a page; true once it has gone out (its entries are then consumed).
    using Deliver = std::function<bool(const FindPage& page)>;

    RESULT64 Open(const std::string& folder, uint32_t& handle);
    // Up to count entries (count at least 1) after those already delivered.
    RESULT64 Read(uint32_t handle, uint32_t count, const Deliver& deliver);
    RESULT64 Close(uint32_t handle);
    size_t OpenCount();

private:
    struct Listing;

    std::shared_ptr<Listing> Find(uint32_t handle);
    void Sweep();
    void RunSweeper();

    const std::chrono::milliseconds m_idle;
    std::mutex m_lock;
    std::map<uint32_t, std::shared_ptr<Listing>> m_listings;
    std::mt19937 m_random;

    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    std::thread m_sweeper;
};

}  // namespace remotedisk
