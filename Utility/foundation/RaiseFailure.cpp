#include <cerrno>

#include "ResultCode.h"
#include "WriteLog.h"

RESULT64 RaiseFailure(const char* file, uint32_t place, RESULT64 code)
{
    const int lastError = errno;  // read before anything else can change it
    WriteFailureLine(file, static_cast<int>(place), code, lastError);
    errno = lastError;
    return code;
}
