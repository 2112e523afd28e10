/*
 * The lists own copies of their entries and hand out pointers straight into that storage, so a
 * pointer holds only while its object lives and its list does not grow. CHostHD is filled once
 * when built; CGroupInfos and CEnumNames grow entry by entry through Append and OnItem, which let
 * no exception reach their caller.
 */
#include "ConsoleLists.h"

namespace console {

CHostHD::CHostHD(const HardwareRecord& record) : m_memorySize(record.memorySize)
{
    try {
        m_cpus = record.cpus;
    } catch (...) {
        m_cpus.clear();  // no entries rather than no object
    }
}

const char16_t* CHostHD::GetMemorySize() { return m_memorySize.c_str(); }

uint32_t CHostHD::GetCPUCount() { return static_cast<uint32_t>(m_cpus.size()); }

const _CPU_INFO_DATA* CHostHD::GetCPUs() { return m_cpus.empty() ? nullptr : m_cpus.data(); }

CGroupInfos::CGroupInfos()
{
    // When this reserve fails the capacity stays 0, and Append asks for the 5 records again.
    try {
        m_groups.reserve(5);
    } catch (...) {
    }
}

uint32_t CGroupInfos::GetCount() { return static_cast<uint32_t>(m_groups.size()); }

const _Group_Data* CGroupInfos::GetGroups() { return m_groups.empty() ? nullptr : m_groups.data(); }

bool CGroupInfos::Append(const _Group_Data& record)
{
    try {
        // Room is made before the push, going 5, 10, 20, so a failed allocation leaves the old
        // records in place.
        if (m_groups.size() == m_groups.capacity()) {
            m_groups.reserve(m_groups.capacity() == 0 ? 5 : m_groups.capacity() * 2);
        }
        m_groups.push_back(record);
        return true;
    } catch (...) {
        return false;
    }
}

uint32_t CEnumNames::GetCount() { return static_cast<uint32_t>(m_names.size()); }

const char16_t* CEnumNames::GetName(uint32_t index)
{
    return index < m_names.size() ? m_names[index].c_str() : nullptr;
}

RESULT64 CEnumNames::OnStart(uint64_t, uint64_t) { return 0; }

RESULT64 CEnumNames::OnItem(const char16_t* name)
{
    if (name == nullptr) {
        return 0;
    }
    try {
        std::u16string text(name);
        if (m_seen.insert(text).second) {
            m_names.push_back(std::move(text));
        }
    } catch (...) {
    }
    return 0;
}

}  // namespace console
