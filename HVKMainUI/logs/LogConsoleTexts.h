// What the log texts take from the console: the widget library's time format, the
// console's error texts and the OS names of the shared services.
#pragma once

#include "LogTextServices.h"

LogTextServices ConsoleLogTexts();
