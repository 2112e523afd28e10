/*
 * Checks that a host id holds a terminating zero, and passes failure codes to the raise macro.
 */
#include "cmd/FuncCall.h"

bool CmdRecordIsValid(const NETHOSTID& id)
{
    // Looks at the array's own units only, so an id that fills it without a zero is rejected
    // rather than read past its end.
    for (char16_t c : id.id) {
        if (c == 0) {
            return true;
        }
    }
    return false;
}

RESULT64 CmdLogFailure(RESULT64 code) { return HVK_RAISE_CODE(code); }
