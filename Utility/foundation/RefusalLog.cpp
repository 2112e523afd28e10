#include "RefusalLog.h"

#include <cerrno>

#include "KstString.h"
#include "RefusalCounts.h"
#include "WriteLog.h"
#include "interfaces/IMsgCenter.h"

uint64_t RefusalToWrite(const std::string& source, uint64_t kind)
{
    static RefusalCounts counts(kRefusalCountsKept, kRefusalLogEvery);
    const RefusalCounts::Counted counted = counts.Count(source, kind);
    if (counted.shared && counted.toWrite != 0) {
        // The caller's line that follows carries the shared count, not its source's own.
        WriteLog(u"[Refusals] the counts of %I64u sources and kinds are full: %I64u refusals from other sources "
                 u"counted together so far (this one of kind 0x%I64x from %S)\n",
                 static_cast<unsigned long long>(kRefusalCountsKept), static_cast<unsigned long long>(counted.toWrite),
                 static_cast<unsigned long long>(kind), source.empty() ? "an unknown address" : source.c_str());
    }
    return counted.toWrite;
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
