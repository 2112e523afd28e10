// A console process for the usage test: records and commits two operation records and an
// event, then exits 0. Run from a folder of its own, where neither usage module lies.
#include "UsageTracker.h"

int main()
{
    {
        CUsageTracker usage;
        usage.SendEvent(USAGE_EVENT_HELP_OPENED);
        usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_DEPLOY_TASK);
        usage.SetValue(0x1000, 7);
        usage.SetText(USAGE_KEY_DETAIL, QStringLiteral("1"));
        if (usage.Commit() != 0 || usage.Commit() != 0) {
            return 1;
        }
    }
    return UxBeginAction() == ~0ull && UxSetActionData(1, u"Enterprise_Zaruvo_Schedule", 0, 1) == 0 ? 0 : 2;
}
