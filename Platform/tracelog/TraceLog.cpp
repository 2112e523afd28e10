// The log module every other module writes through (bound by name, "log_write").
#include <cstdarg>
#include <string>

#include "KstString.h"
#include "LogFile.h"
#include "WinFormat.h"

namespace {

CLogFile& TheLogFile()
{
    // Never destroyed: other modules may still log from their static destructors.
    static CLogFile* file = new CLogFile;
    return *file;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void log_write(const char16_t* format, va_list args)
{
    if (format == nullptr) {
        return;
    }
    try {
        std::u16string text;
        if (!WinFormatV(text, format, args)) {
            // Keep the line even when its format is broken: it is still evidence.
            text = u"(invalid log format) ";
            text += format;
        }
        TheLogFile().AppendLines(Utf16ToUtf8(text));
    } catch (...) {
        // Logging never takes the caller down.
    }
}
