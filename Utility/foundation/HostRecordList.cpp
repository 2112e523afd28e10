/*
 * Keeps host records and lends them out by index as raw pointers, null past the end.
 */
#include "HostRecordList.h"

CHostRecordList::CHostRecordList(std::vector<HostRecordPtr> records) : m_records(std::move(records)) {}

uint32_t CHostRecordList::GetCount() { return static_cast<uint32_t>(m_records.size()); }

const _HOST_INFO_DATA* CHostRecordList::GetRecord(uint32_t index)
{
    return index < m_records.size() ? m_records[index].get() : nullptr;
}
