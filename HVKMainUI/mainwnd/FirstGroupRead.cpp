#include "FirstGroupRead.h"

#include <QStringList>

#include "UIPublic.h"

namespace {

// The group ids, the record of the group the navigation opens first (the default group, or
// the first one listed), then every other group's record with its counts, in the order the
// navigation's rows read them: each row then finds its record and counts in the host
// manager's cache, and the plain groups' member lists come in one question. Failures are
// left to the refresh, which asks again and says so.
void ReadGroups(CGroupRecordsAhead& records)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    const QStringList ids = shared ? shared->GetGroupIds(true, true) : QStringList();
    if (!ids.isEmpty()) {
        const QString first = ids.contains(QStringLiteral("0")) ? QStringLiteral("0") : ids.first();
        _Group_Data record{};
        if (ResultKind(shared->GetGroupInfo(first.toUInt(), &record)) == 0)
            records.Put(first.toUInt(), record);
        for (const QString& id : ids) {
            record = _Group_Data{};
            if (id != first && ResultKind(shared->GetGroupInfo(id.toUInt(), &record)) == 0)
                records.Put(id.toUInt(), record);
        }
    }
    records.Finish();
}

}  // namespace

CFirstGroupRead::CFirstGroupRead()
{
    try {
        m_reader = std::thread(ReadGroups, std::ref(*m_records));
    } catch (...) {
        // No thread: the refresh reads it all itself, as it always could.
        m_records->Finish();
    }
}

CFirstGroupRead::~CFirstGroupRead()
{
    if (m_reader.joinable())
        m_reader.join();
}
