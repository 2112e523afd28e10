/*
 * Collects the names of all net groups a node manager lists, by walking its find-first and
 * find-next calls and closing the search at the end.
 */
#include "hvktest/NetGroups.h"

#include "interfaces/IUINodeMgr.h"

namespace hvktest {

QStringList ServiceWorkgroups(IUINodeMgr* nodeMgr)
{
    QStringList names;
    char16_t name[128] = {};
    // The count goes in by pointer and is tested after each call, so it is set to 1 again before
    // the next; any other count ends the walk.
    uint64_t count = 1;
    uint32_t handle = 0;
    RESULT64 code = nodeMgr->FindFirstNetGroup(&count, name, &handle);
    while (code == 0 && count == 1) {
        names << QString::fromUtf16(name);
        count = 1;
        code = nodeMgr->FindNextNetGroup(&handle, &count, name);
    }
    if (handle != 0) {
        nodeMgr->FindClose(handle);
    }
    return names;
}

}  // namespace hvktest
