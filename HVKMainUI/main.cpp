// The console program.
#include "ConsoleMain.h"
#include "SingleInstance.h"

namespace {
// Taken before main runs and held until the process ends: one console per user session.
CSingleInstanceLock g_instanceLock;
}  // namespace

int main(int argc, char** argv)
{
    InstallConsolePages();
    return RunConsole(argc, argv, g_instanceLock.Error());
}
