// The log wrapper over the tracelog module. Formats are constants in the Windows
// dialect (see WinFormat.h); outside text is always an argument.
#pragma once

#include <cstdarg>

void WriteLog(const char16_t* format, ...);
void WriteLogV(const char16_t* format, va_list args);

// The one line every raised failure writes.
void WriteFailureLine(const char* file, int place, unsigned long long code, int lastError);
