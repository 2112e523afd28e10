#include "FirstGroupRead.h"

#include <QStringList>

#include "UIPublic.h"

namespace {

// The group ids, and the record of the group the navigation opens first: the default group,
// or the first one listed. Failures are left to the refresh, which asks again and says so.
void ReadFirstGroup()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    if (!shared)
        return;
    const QStringList ids = shared->GetGroupIds(true, true);
    if (ids.isEmpty())
        return;
    const QString first = ids.contains(QStringLiteral("0")) ? QStringLiteral("0") : ids.first();
    _Group_Data record{};
    shared->GetGroupInfo(first.toUInt(), &record);
}

}  // namespace

CFirstGroupRead::CFirstGroupRead()
{
    try {
        m_reader = std::thread(ReadFirstGroup);
    } catch (...) {
        // No thread: the refresh reads it all itself, as it always could.
    }
}

CFirstGroupRead::~CFirstGroupRead()
{
    if (m_reader.joinable())
        m_reader.join();
}
