/*
 * Keeps numeric counters in an ini file in the module's data folder. Increment adds to a stored
 * count, while SetValue replaces a stored pair. Both find the folder first, then take the
 * process-wide mutex and after it the file lock, and hold the two until the ini write has
 * returned. Without a folder or a lock they write nothing.
 */
#include "CounterStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

#include "KstString.h"
#include "UsageReports.h"
#include "hvkos/IniFile.h"

namespace uxmeter {

namespace {

std::mutex g_mutex;

// Holds an exclusive lock on the store's lock file for its lifetime, so that two
// processes sharing the data folder never lose each other's increments.
class CStoreLock {
public:
    explicit CStoreLock(const std::string& folder)
    {
        m_fd = open((folder + "/counters.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // flock waits while another holder has the lock. When it fails the descriptor is closed,
        // so a non-negative m_fd means the lock is held.
        if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CStoreLock()
    {
        if (m_fd >= 0) {
            flock(m_fd, LOCK_UN);
            close(m_fd);
        }
    }
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::u16string IdText(uint32_t id) { return Utf8ToUtf16(std::to_string(id)); }

}  // namespace

std::string StoreFolder() { return usagereports::UsageFolder("uxmeter"); }

int32_t Increment(uint32_t counterId, int32_t amount)
{
    const std::string folder = StoreFolder();
    if (folder.empty()) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    CStoreLock lock(folder);
    if (!lock.Held()) {
        return 0;
    }
    const std::string path = folder + "/counters.ini";
    const std::u16string key = IdText(counterId);
    // The read and the write below share one lock: two callers that both read 5 and add 1 would
    // otherwise both store 6.
    const int64_t count = hvkos::IniReadInt(path, u"Increment", key, 0) + amount;
    // Saturates instead of wrapping: a count of 2147483648 is stored as 2147483647.
    const int32_t stored = count > INT32_MAX ? INT32_MAX : count < INT32_MIN ? INT32_MIN
                                                                              : static_cast<int32_t>(count);
    const std::u16string text = Utf8ToUtf16(std::to_string(stored));
    if (!hvkos::IniWriteString(path, u"Increment", key.c_str(), text.c_str())) {
        return 0;
    }
    return stored;
}

bool SetValue(uint32_t counterId, int64_t value, int64_t extra)
{
    const std::string folder = StoreFolder();
    if (folder.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    CStoreLock lock(folder);
    if (!lock.Held()) {
        return false;
    }
    const std::u16string key = IdText(counterId);
    // A value of 7 with an extra of -1 is stored as the text 7,-1.
    const std::u16string text = Utf8ToUtf16(std::to_string(value) + "," + std::to_string(extra));
    return hvkos::IniWriteString(folder + "/counters.ini", u"Value", key.c_str(), text.c_str());
}

}  // namespace uxmeter
