// The areas of the console that fill the right-hand container's factories and the
// navigation's hooks. An area not listed here keeps its placeholder page.
#include "ConsoleMain.h"
#include "Logs.h"

void InstallConsolePages() { InstallLogsPage(); }
