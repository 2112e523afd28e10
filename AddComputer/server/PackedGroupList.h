// One built packed member list of a group (HostListPack.h), kept by the group manager so
// that a repeated question costs a copy: its bytes with every net state as stored, and,
// for a list of host records, where each record's net state lies. The state a list shows
// also depends on the computer's connection, which changes without any write to the
// store, so it is written into each copy as the copy is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostListPack.h"

class CPackedGroupList {
public:
    using ShownState = std::function<uint32_t(const std::u16string& hostId, uint32_t stored)>;

    // Takes a finished list; false when its records cannot be walked (nothing taken then).
    bool Take(std::string bytes);
    size_t Size() const { return m_bytes.size(); }
    // Copies the whole list to room (at least Size() bytes), each host record's net state as
    // shown(id, stored).
    void CopyTo(void* room, const ShownState& shown) const;

private:
    std::string m_bytes;
    std::vector<PackedNetState> m_states;
};
