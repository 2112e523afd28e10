/*
 * Asks NodeMgr.dll whether a connection has a console login; a missing export means no.
 */
#include "ConsoleGate.h"

#include "ModuleBinding.h"
#include "ResultCode.h"

bool ConsoleHasLogin(uint64_t connection)
{
    using CheckFn = RESULT64 (*)(uint64_t);
    auto check = reinterpret_cast<CheckFn>(LoadProc("NodeMgr.dll", "CheckConsoleLogin"));
    return check && check(connection) == 0;
}
