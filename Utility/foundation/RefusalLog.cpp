#include "RefusalLog.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "KstString.h"
#include "WriteLog.h"
#include "interfaces/IMsgCenter.h"

uint64_t RefusalToWrite(const std::string& source, uint64_t kind)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, uint64_t>, uint64_t> counts;
    std::lock_guard<std::mutex> guard(lock);
    auto key = std::make_pair(source, kind);
    auto it = counts.find(key);
    if (it == counts.end()) {
        if (counts.size() >= kRefusalCountsKept) {
            counts.clear();
        }
        it = counts.emplace(std::move(key), 0).first;
    }
    const uint64_t count = ++it->second;
    return count % kRefusalLogEvery == 1 ? count : 0;
}

std::string ConnectionSource(IMsgCenterImp* centre, uint64_t connection)
{
    char16_t address[18] = {};
    if (!centre || ResultKind(centre->QueryIPByConn(connection, address)) != 0) {
        return std::string();
    }
    address[17] = 0;
    return Utf16ToUtf8(address);
}

RESULT64 RaiseRefusal(const char* file, uint32_t place, RESULT64 code, const std::string& source)
{
    const int lastError = errno;
    if (const uint64_t count = RefusalToWrite(source, code)) {
        WriteLog(u"file: %S, line: %d, error = 0x%I64x, refused to %S (%I64u from there so far)\n", file ? file : "",
                 static_cast<int>(place), static_cast<unsigned long long>(code),
                 source.empty() ? "an unknown address" : source.c_str(), static_cast<unsigned long long>(count));
    }
    errno = lastError;
    return code;
}
