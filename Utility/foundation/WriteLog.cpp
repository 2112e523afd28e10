#include "WriteLog.h"

#include <cerrno>

#include <functional>
#include <string>

#include "ModuleBinding.h"
#include "PeerLines.h"
#include "RefusalLog.h"
#include "WinFormat.h"

namespace {

using LogWriteProc = void (*)(const char16_t* format, va_list args);

// A log module that logs through this wrapper itself must not loop.
thread_local bool t_insideWriteLog = false;

// Writes the line through the log module, as it is.
void WriteRawV(const char16_t* format, va_list args)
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

void WriteRaw(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteRawV(format, args);
    va_end(args);
}

// The kinds of lines counted for a served peer: apart from the counter's own event kinds.
uint64_t LineKind(size_t hash)
{
    return kPeerEventKinds | 0x80000000ull | (static_cast<uint64_t>(hash) & 0x7fffffffull);
}

// The end of a counted line: " (N from ADDRESS so far)", and how many of its kind since its
// last line were left out when some were.
std::string CountNote(uint64_t count, uint64_t unwritten)
{
    std::string note = " (" + std::to_string(count) + " from " + ServedPeerSource() + " so far";
    if (unwritten != 0) {
        note += ", " + std::to_string(unwritten) + " since its last line not written";
    }
    return note + ")";
}

}  // namespace

void WriteLogV(const char16_t* format, va_list args)
{
    if (format == nullptr || t_insideWriteLog) {
        return;
    }
    uint64_t count = 0;
    uint64_t unwritten = 0;
    // A format is one kind of line (formats are constants).
    if (!PeerLineAllowed(LineKind(std::hash<const void*>()(format)), count, &unwritten)) {
        return;
    }
    if (count > 1) {
        std::u16string text;
        va_list copy;
        va_copy(copy, args);
        const bool formatted = WinFormatV(text, format, copy);
        va_end(copy);
        if (formatted) {
            while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
                text.pop_back();
            }
            WriteRaw(u"%s%S\n", text.c_str(), CountNote(count, unwritten).c_str());
            return;
        }
    }
    WriteRawV(format, args);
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
    // A failure's kind is its place and code: each place's first failure is written.
    const size_t hash = std::hash<const void*>()(file) ^ (static_cast<size_t>(place) * 0x9e3779b97f4a7c15ull) ^
                        (static_cast<size_t>(code) * 0xc2b2ae3d27d4eb4full);
    uint64_t count = 0;
    uint64_t unwritten = 0;
    if (!PeerLineAllowed(LineKind(hash), count, &unwritten)) {
        return;
    }
    if (count > 1) {
        WriteRaw(u"file: %S, line: %d, error = 0x%I64x, lasterror = %d%S\n", file ? file : "", place, code, lastError,
                 CountNote(count, unwritten).c_str());
        return;
    }
    WriteRaw(u"file: %S, line: %d, error = 0x%I64x, lasterror = %d \n", file ? file : "", place, code, lastError);
}
