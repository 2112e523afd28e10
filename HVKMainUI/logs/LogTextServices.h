// What the log texts take from the console's shared services, handed in by the page (the
// widget library's time format and the console's error and OS names), so that the texts
// themselves need no window.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// How the log's times are written: year, month, day, hours, minutes, seconds.
inline const QString kLogTimePattern = QStringLiteral("%1-%2-%3 %4:%5:%6");

struct LogTextServices {
    // A FILETIME through kLogTimePattern (Util::FormateTime).
    std::function<QString(uint64_t fileTime)> formatTime;
    // "0x(%1): %2" of a result code with its message (CUIPublic::FormatErrorText).
    std::function<QString(uint64_t code)> formatError;
    // The name of an OS type code, empty for a code without one (CUIPublic::GetOsName).
    std::function<QString(int32_t osType)> osName;
};
