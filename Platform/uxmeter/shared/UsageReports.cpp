/*
 * Gives usage modules their folder, an append-only report log in it and the user's choice about
 * taking part. AppendReport obtains the folder through UsageFolder on every call, but does not ask
 * UserTakesPart; callers must do that first.
 */
#include "UsageReports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "KstString.h"
#include "hvkos/DataFolder.h"
#include "hvkos/FileTime.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace usagereports {

namespace {

// write may take only part of the text, so the loop goes on from the bytes already done and
// repeats a call that a signal interrupted.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IsTrue(std::string value)
{
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    for (char& c : value) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (value == "true") {
        return true;
    }
    char* end = nullptr;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    // The number must reach the end of the text: "2" and "-1" are true, while "0", "1x" and an
    // empty text are false.
    return !value.empty() && end != nullptr && *end == '\0' && number != 0;
}

}  // namespace

std::string UsageFolder(const std::string& name)
{
    // Like the log: folders below the data root are made, a vanished root is not.
    struct stat rootStat {};
    if (stat(hvkos::CommonDataRoot().c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
        return std::string();
    }
    const std::string product = hvkos::ProductDataFolder();
    if (product.empty()) {
        return std::string();
    }
    const std::string folder = product + "/" + name;
    return hvkos::CreatePrivateFolder(folder) ? folder : std::string();
}

bool AppendReport(const std::string& folderName, const nlohmann::json& report)
{
    static std::mutex mutex;
    const std::string folder = UsageFolder(folderName);
    if (folder.empty()) {
        return false;
    }
    nlohmann::json line = report;
    line["time"] = hvkos::FileTimeNow();
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The mutex keeps the lines of this process's threads whole when a write needs several steps;
    // O_APPEND puts each write at the current end of the file.
    std::lock_guard<std::mutex> lock(mutex);
    const int fd =
        open((folder + "/reports.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = WriteAll(fd, text);
    close(fd);
    return ok;
}

bool UserTakesPart()
{
    // The function's own address identifies the module, so the ini file is looked for beside that
    // module and not beside the program that loaded it.
    const std::string folder = hvkos::FolderOfAddress(reinterpret_cast<const void*>(&UserTakesPart));
    if (folder.empty()) {
        return false;
    }
    // A missing entry reads as empty text, which IsTrue rejects, so taking part has to be stated
    // explicitly.
    const std::u16string join = hvkos::IniReadString(folder + "/uxmeter.ini", u"UserExperience", u"JOIN", u"");
    return IsTrue(Utf16ToUtf8(join));
}

}  // namespace usagereports
