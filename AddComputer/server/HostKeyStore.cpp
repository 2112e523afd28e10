/*
 * Keeps and looks up the pinned fingerprints over one database binding. Fingerprint text is
 * checked before a write and again after a read, so a damaged row is not handed out as a key.
 * Store failures come back through RaiseFailure, and the output arguments change only once the
 * query has succeeded.
 */
#include "server/HostKeyStore.h"

#include "KstString.h"
#include "WriteLog.h"

CHostKeyStore::CHostKeyStore() : m_db("HVKDB.dll") {}

CHostKeyStore::CHostKeyStore(IHvkDB* db) : m_db(db) {}

// Upper-case digits fail too, so a key has one spelling: "ab..." passes, "AB..." does not.
bool CHostKeyStore::IsFingerprint(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

RESULT64 CHostKeyStore::Save(const std::u16string& hostId, const std::string& fingerprint)
{
    if (hostId.empty() || !IsFingerprint(fingerprint))
        return HVK_RAISE_CODE(PIN_E_BAD_FINGERPRINT);
    RESULT64 r = m_db.Exec(u"insert or replace into StationKey(StationID, Fingerprint) values(?, ?)", false,
                           {DbValue(hostId), DbValue(Utf8ToUtf16(fingerprint))});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CHostKeyStore::Forget(const std::u16string& hostId)
{
    RESULT64 r = m_db.Exec(u"delete from StationKey where StationID = ?", false, {DbValue(hostId)});
    return r ? RaiseFailure(__FILE__, __LINE__, r) : 0;
}

RESULT64 CHostKeyStore::Find(const std::u16string& hostId, std::string& fingerprint)
{
    CQueryVector<CDBItem_1<std::u16string>> rows;
    RESULT64 r = m_db.Query(u"select Fingerprint from StationKey where StationID = ?", &rows,
                            {DbValue(hostId)});
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    if (rows.empty())
        return PIN_E_NONE;  // an answer, not a failure: nothing to log
    std::string text = Utf16ToUtf8(rows[0]->m_v1);
    if (!IsFingerprint(text))
        return HVK_RAISE_CODE(PIN_E_BAD_FINGERPRINT);
    // Assigned last: on every failure, and when no key is stored, the caller's string keeps its
    // old value.
    fingerprint = text;
    return 0;
}

RESULT64 CHostKeyStore::LoadAll(std::vector<std::pair<std::u16string, std::string>>& pins)
{
    CQueryVector<CDBItem_2<std::u16string, std::u16string>> rows;
    RESULT64 r = m_db.Query(u"select StationID, Fingerprint from StationKey order by StationID", &rows);
    if (r != 0)
        return RaiseFailure(__FILE__, __LINE__, r);
    pins.clear();
    for (auto* row : rows) {
        std::string text = Utf16ToUtf8(row->m_v2);
        // A damaged row costs only its own pin: the loop goes on and the result is still 0.
        if (row->m_v1.empty() || !IsFingerprint(text)) {
            WriteLog(u"The stored key of computer %s is damaged; it is not pinned.\n", row->m_v1.c_str());
            continue;
        }
        pins.emplace_back(row->m_v1, text);
    }
    return 0;
}

// Asks Station, not StationKey, so a computer without a key counts. A false result does not prove
// absence, since a failed query gives it too.
bool CHostKeyStore::IsStoredComputer(const std::u16string& hostId)
{
    CQueryVector<CDBItem_1<std::u16string>> rows;
    RESULT64 r = m_db.Query(u"select HOSTID from Station where HOSTID = ?", &rows, {DbValue(hostId)});
    if (r != 0) {
        RaiseFailure(__FILE__, __LINE__, r);
        return false;
    }
    return !rows.empty();
}
