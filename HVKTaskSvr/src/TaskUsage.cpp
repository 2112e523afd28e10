/*
 * Translates the choices in a new task's document into numbered usage counters and raises each by
 * one. ReportTaskUsage picks the numbers, and CountUsage looks up SpyIncrement on each call and
 * does nothing without it. A document without a backup type counts nothing, and one without a path
 * stops after the backup type.
 */
#include "TaskUsage.h"

#include "ModuleBinding.h"

void CountUsage(uint32_t id)
{
    if (id <= 4095) {
        return;
    }
    using SpyFn = uint32_t (*)(uint32_t, uint32_t);
    if (auto spy = reinterpret_cast<SpyFn>(GetUsageProc("SpyIncrement"))) {
        spy(id, 1);
    }
}

void ReportTaskUsage(CJBuilder& original)
{
    // Read on a copy: the lookups add null members.
    CJBuilder document(original);
    uint32_t backuptype = 0;
    if (!JsonGetUInt(document[u"source"][u"backuptype"], backuptype)) {
        return;
    }
    if (backuptype == 1) {
        CountUsage(8204);
    } else if (backuptype == 2) {
        CountUsage(8205);
    }
    char16_t path[520];
    if (!JsonGetText(document[u"storaage"][u"path"], path, 520)) {
        return;
    }
    // A path such as \\server\share counts as 8206; D:\x and \\?\D:\x count as 8207. The tests
    // stop at the first mismatch, so a short path is not read past its end.
    const bool share = path[0] == u'\\' && path[1] == u'\\' && path[2] != u'?';
    CountUsage(share ? 8206 : 8207);
    uint32_t scheduletype = 0;
    JsonGetUInt(document[u"scheme"][u"scheduletype"], scheduletype);
    // A type of 0, 1 or above 5 is counted as 8208.
    switch (scheduletype) {
    case 2: CountUsage(8209); break;
    case 3: CountUsage(8210); break;
    case 4: CountUsage(8211); break;
    case 5: CountUsage(8212); break;
    default: CountUsage(8208); break;
    }
    uint32_t unit = 0;
    JsonGetUInt(document[u"preserve"][u"preserveunittype"], unit);
    CountUsage(unit == 0 ? 8213 : unit == 2 ? 8215 : 8214);
}
