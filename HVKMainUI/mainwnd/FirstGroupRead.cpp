#include "FirstGroupRead.h"

#include <QStringList>

#include "UIPublic.h"

namespace {

// The group ids, the record of the group the navigation opens first (the default group, or
// the first one listed), then every other group's record with its counts, in the order the
// navigation's rows read them: each row then finds its record and counts in the host
// manager's cache, and the plain groups' member lists come in one question. Failures are
// left to the refresh, which asks again and says so.
void ReadGroups()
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
    for (const QString& id : ids) {
        if (id != first) {
            record = _Group_Data{};
            shared->GetGroupInfo(id.toUInt(), &record);
        }
    }
}

}  // namespace

CFirstGroupRead::CFirstGroupRead()
{
    try {
        m_reader = std::thread(ReadGroups);
    } catch (...) {
        // No thread: the refresh reads it all itself, as it always could.
    }
}

CFirstGroupRead::~CFirstGroupRead()
{
    if (m_reader.joinable())
        m_reader.join();
}
