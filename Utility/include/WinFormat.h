// printf-style formatting in the Windows dialect, for both widths:
// %s is a string of the format's own width, %S one of the other width, %c likewise;
// %d %i %u %x %X %o with h, l (32-bit), ll and I64 (64-bit); %f %lf %e %g with
// precision; %p; %%; width (also *), precision (also *), flags - 0 + blank #.
#pragma once

#include <cstdarg>
#include <string>

// Returns false on an invalid format (out is then left unchanged).
bool WinFormatV(std::u16string& out, const char16_t* format, va_list args);
bool WinFormatV(std::string& out, const char* format, va_list args);
bool WinFormat(std::u16string& out, const char16_t* format, ...);
bool WinFormat(std::string& out, const char* format, ...);
