/*
 * Holds the records moved into it for as long as it lives and answers an out-of-range index with
 * null.
 */
#include "HostRecordCopies.h"

CHostRecordCopies::CHostRecordCopies(std::vector<_HOST_INFO_DATA> records) : m_records(std::move(records)) {}

uint32_t CHostRecordCopies::GetCount() { return static_cast<uint32_t>(m_records.size()); }

const _HOST_INFO_DATA* CHostRecordCopies::GetRecord(uint32_t index)
{
    return index < m_records.size() ? &m_records[index] : nullptr;
}
