#include "FolderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>

#include "../RemoteDiskCodes.h"
#include "LocalNames.h"
#include "hvkos/FileTime.h"

namespace remotedisk {

namespace {

using Clock = std::chrono::steady_clock;

int64_t Now() { return Clock::now().time_since_epoch().count(); }

constexpr uint32_t kAttributeFolder = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;

// Names in the order a person looks for them: letters without regard to case, then bytes.
bool NameBefore(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

struct CFolderListings::Listing {
    std::mutex lock;  // one reader at a time
    DIR* dir = nullptr;
    std::vector<std::string> names;  // the folder's names, sorted, read at the first page
    size_t next = 0;                 // the first name not looked at yet
    bool named = false;
    std::deque<FindEntry> ahead;  // read, not delivered yet
    bool exhausted = false;
    std::atomic<int64_t> lastUse{0};

    ~Listing()
    {
        if (dir) {
            closedir(dir);
        }
    }

    void ReadNames()
    {
        named = true;
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            std::u16string wide;
            // A name with a backslash has no Windows path; one that cannot be told apart from
            // an escaped byte has no name of its own for the console.
            if (name == "." || name == ".." || name.find('\\') != std::string::npos ||
                !LocalNameToWide(name, wide)) {
                continue;
            }
            names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end(), NameBefore);
    }

    // Looks at names until count entries are waiting or the folder has no more.
    void Fill(size_t count)
    {
        if (!named) {
            ReadNames();
        }
        while (ahead.size() < count && next < names.size()) {
            const std::string& name = names[next++];
            struct stat link {};
            if (fstatat(dirfd(dir), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone since it was read
            }
            struct stat st = link;
            if (S_ISLNK(link.st_mode)) {
                // A link to a folder is not followed (it can lead into itself without end),
                // nor is one that leads nowhere; a link to a file is listed as that file.
                if (fstatat(dirfd(dir), name.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode)) {
                    continue;
                }
            }
            FindEntry entry;
            entry.name = name;
            entry.attributes = S_ISDIR(st.st_mode) ? kAttributeFolder : kAttributeNormal;
            entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
            entry.writeTime = hvkos::FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
            ahead.push_back(std::move(entry));
        }
        exhausted = next >= names.size();
    }
};

CFolderListings::CFolderListings(std::chrono::milliseconds idle)
    : m_idle(idle), m_random(std::random_device{}())
{
    m_sweeper = std::thread([this] { RunSweeper(); });
}

CFolderListings::~CFolderListings()
{
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    m_sweeper.join();
}

RESULT64 CFolderListings::Open(const std::string& folder, uint32_t& handle)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return HVK_RAISE_CODE(LISTER_E_OPEN_FOLDER);
    }
    auto listing = std::make_shared<Listing>();
    listing->dir = dir;
    listing->lastUse = Now();
    std::shared_ptr<Listing> evicted;  // closed outside the table's lock
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_listings.size() >= kMaxListings) {
        auto oldest = std::min_element(m_listings.begin(), m_listings.end(), [](const auto& a, const auto& b) {
            return a.second->lastUse.load() < b.second->lastUse.load();
        });
        evicted = oldest->second;
        m_listings.erase(oldest);
    }
    uint32_t id = 0;
    while (id == 0 || m_listings.count(id) != 0) {
        id = static_cast<uint32_t>(m_random());
    }
    m_listings[id] = listing;
    handle = id;
    return 0;
}

std::shared_ptr<CFolderListings::Listing> CFolderListings::Find(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_listings.find(handle);
    return it == m_listings.end() ? nullptr : it->second;
}

RESULT64 CFolderListings::Read(uint32_t handle, uint32_t count, const Deliver& deliver)
{
    std::shared_ptr<Listing> listing = Find(handle);
    if (!listing) {
        return HVK_RAISE_CODE(LISTER_E_NO_HANDLE);
    }
    if (count == 0) {
        return HVK_RAISE_CODE(LISTER_E_BAD_ARGUMENT);
    }
    std::lock_guard<std::mutex> guard(listing->lock);
    listing->lastUse = Now();
    // One entry more than the page tells whether this page is the last.
    listing->Fill(static_cast<size_t>(count) + 1);
    FindPage page;
    const size_t n = std::min<size_t>(count, listing->ahead.size());
    page.entries.assign(listing->ahead.begin(), listing->ahead.begin() + static_cast<std::ptrdiff_t>(n));
    page.end = listing->exhausted && listing->ahead.size() <= count;
    if (deliver(page)) {
        listing->ahead.erase(listing->ahead.begin(), listing->ahead.begin() + static_cast<std::ptrdiff_t>(n));
    }
    listing->lastUse = Now();
    return 0;
}

RESULT64 CFolderListings::Close(uint32_t handle)
{
    std::shared_ptr<Listing> closed;  // a read still running keeps it until it ends
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_listings.find(handle);
    if (it == m_listings.end()) {
        return HVK_RAISE_CODE(LISTER_E_NO_HANDLE);
    }
    closed = it->second;
    m_listings.erase(it);
    return 0;
}

size_t CFolderListings::OpenCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_listings.size();
}

void CFolderListings::Sweep()
{
    const int64_t limit = Now() - std::chrono::duration_cast<Clock::duration>(m_idle).count();
    std::vector<std::shared_ptr<Listing>> closed;
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_listings.begin(); it != m_listings.end();) {
        // A listing being read is not idle, however long the read takes.
        std::unique_lock<std::mutex> busy(it->second->lock, std::try_to_lock);
        if (busy && it->second->lastUse.load() < limit) {
            closed.push_back(it->second);
            it = m_listings.erase(it);
        } else {
            ++it;
        }
    }
}

void CFolderListings::RunSweeper()
{
    const auto period = std::clamp<std::chrono::milliseconds>(m_idle / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(1000));
    std::unique_lock<std::mutex> lock(m_stopLock);
    while (!m_stopSignal.wait_for(lock, period, [this] { return m_stopping; })) {
        lock.unlock();
        Sweep();
        lock.lock();
    }
}

}  // namespace remotedisk
