#include "WriteLog.h"

#include <cerrno>

#include "ModuleBinding.h"

namespace {

using LogWriteProc = void (*)(const char16_t* format, va_list args);

// A log module that logs through this wrapper itself must not loop.
thread_local bool t_insideWriteLog = false;

}  // namespace

void WriteLogV(const char16_t* format, va_list args)
{
    if (format == nullptr || t_insideWriteLog) {
        return;
    }
    const int savedErrno = errno;  // logging never changes the caller's last error
    t_insideWriteLog = true;
    auto proc = reinterpret_cast<LogWriteProc>(LoadProc("tracelog.dll", "log_write"));
    if (proc != nullptr) {
        va_list copy;
        va_copy(copy, args);
        proc(format, copy);
        va_end(copy);
    }
    t_insideWriteLog = false;
    errno = savedErrno;
}

void WriteLog(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLogV(format, args);
    va_end(args);
}

void WriteFailureLine(const char* file, int place, unsigned long long code, int lastError)
{
    WriteLog(u"file: %S, line: %d, error = 0x%I64x, lasterror = %d \n", file ? file : "", place,
             code, lastError);
}
