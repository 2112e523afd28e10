/*
 * Walks a packed list once for the places of its states, then serves copies in which only
 * differing states are overwritten.
 */
#include "server/PackedGroupList.h"

#include <cstring>

bool CPackedGroupList::Take(std::string bytes)
{
    std::vector<PackedNetState> states;
    if (ReadPackedNetStates(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), states) != 0)
        return false;
    // Replaced only after the walk succeeded, so bytes and offsets stay a pair.
    m_bytes = std::move(bytes);
    m_states = std::move(states);
    return true;
}

void CPackedGroupList::CopyTo(void* room, const ShownState& shown) const
{
    auto* out = static_cast<uint8_t*>(room);
    std::memcpy(out, m_bytes.data(), m_bytes.size());
    if (!shown)
        return;
    for (const PackedNetState& s : m_states) {
        const uint32_t state = shown(s.id, s.state);
        if (state == s.state)
            continue;
        // Lowest byte first on any machine: 0x0102 becomes 02 01 00 00.
        const uint8_t le[4] = {static_cast<uint8_t>(state), static_cast<uint8_t>(state >> 8),
                               static_cast<uint8_t>(state >> 16), static_cast<uint8_t>(state >> 24)};
        std::memcpy(out + s.offset, le, 4);
    }
}
