/*
 * Supplies the log texts' callbacks as lambdas that capture nothing, so they hold no reference to
 * the caller and reach the console's services when called.
 */
#include "LogConsoleTexts.h"

#include "PageServices.h"
#include "UIPublic.h"
#include "facelib/Util.h"

LogTextServices ConsoleLogTexts()
{
    LogTextServices services;
    services.formatTime = [](uint64_t fileTime) {
        return Util::FormateTime(fileTime, kLogTimePattern);
    };
    services.formatError = [](uint64_t code) { return FormatErrorText(code); };
    services.osName = [](int32_t osType) { return GetPageServices().GetOsName(osType); };
    return services;
}
