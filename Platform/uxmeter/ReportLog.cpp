/*
 * Appends a JSON report, stamped with the current time, as one line to a log in the folder that
 * StoreFolder gives. The text is built before the mutex is taken, so the lock covers only opening,
 * writing and closing.
 */
#include "ReportLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "CounterStore.h"
#include "hvkos/FileTime.h"

namespace uxmeter {

bool AppendReport(const nlohmann::json& report)
{
    static std::mutex mutex;
    const std::string folder = StoreFolder();
    if (folder.empty()) {
        return false;
    }
    nlohmann::json line = report;
    line["time"] = hvkos::FileTimeNow();
    // An indent of -1 keeps the object on one line, and the replace handler substitutes invalid
    // UTF-8 where dump would otherwise throw.
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(mutex);
    const int fd = open((folder + "/reports.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

}  // namespace uxmeter
