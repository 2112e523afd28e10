// The disk picker's selection: matching a saved task's volumes, the system partitions, the
// selection's name and its "volumes" entries.
#include <cstring>

#include "DiskPrtnTexts.h"
#include "DiskPrtnWidget.h"
#include "SourceCodecs.h"

namespace {

// The GUID fills the last 16 bytes of the 256-byte label block (240 + 16 = 256).
constexpr int kGuidOffset = 240;
constexpr int kGuidBytes = 16;

}  // namespace

// Finds the saved volumes among the present disks. An entry holds no disk or partition number, so
// it is matched by signature, dynamic and GPT flags, GUID, start, size and type; the numbers the
// partition has now are then selected. An entry without a match is dropped silently, though
// m_savedSelection stays true.
void CDiskPrtnWidget::ApplySavedSelection()
{
    const uint32_t saved = JsonSize(m_savedVolumes.Root());
    // The size alone is not enough, since a JSON object can have one too; the loop below needs an
    // array to index.
    m_savedSelection = saved > 0 && m_savedVolumes.Value().is_array();
    if (!m_savedSelection) {
        return;
    }
    for (uint32_t e = 0; e < saved; ++e) {
        const CJsonRef entry = m_savedVolumes.Root()[static_cast<int>(e)];
        bool systemBackup = false;
        bool dynamic = false;
        bool gpt = false;
        uint32_t signature = 0;
        int32_t partitionType = 0;
        uint64_t start = 0;
        uint64_t total = 0;
        uint8_t guid[kGuidBytes] = {};
        JsonGetBool(entry[u"systembackup"], systemBackup);
        JsonGetUInt(entry[u"disksignature"], signature);
        JsonGetBool(entry[u"diskisdynamic"], dynamic);
        JsonGetBool(entry[u"diskisgpt"], gpt);
        uint32_t guidSize = sizeof(guid);
        if (!JsonGetBase64Bytes(entry[u"volumeguid"], guid, &guidSize)) {
            // A failed decoding may have written some bytes. ReadLabelBlock() clears its block in
            // the same case, so both sides stay comparable.
            std::memset(guid, 0, sizeof(guid));
        }
        JsonGetInt64(entry[u"volumestart"], start);
        JsonGetInt64(entry[u"volumetotal"], total);
        JsonGetInt(entry[u"parttiontype"], partitionType);
        // One marked entry is enough, even if its volume is not found below.
        if (systemBackup) {
            m_systemBackup = true;
        }
        bool found = false;
        for (uint32_t j = 0; j < m_diskCount && !found; ++j) {
            const int32_t diskNo = DiskNoAt(j);
            if (!HasPartitionReply(diskNo)) {
                continue;
            }
            const CJsonRef partitions = PartitionsOf(diskNo);
            const uint32_t count = JsonSize(partitions);
            for (uint32_t k = 0; k < count; ++k) {
                const CJsonRef partition = partitions[static_cast<int>(k)];
                if (ReadU32(partition[u"Signature"]) != signature) {
                    // The signature is treated as the disk's own, so one mismatch rules out the
                    // whole disk. The checks below differ per partition and therefore only skip to
                    // the next one.
                    break;
                }
                // The reply may give these flags as JSON booleans; ReadU32() turns them into 1 or
                // 0 for the comparison.
                if (ReadU32(partition[u"IsDynamic"]) != (dynamic ? 1u : 0u) ||
                    ReadU32(partition[u"IsGPT"]) != (gpt ? 1u : 0u)) {
                    continue;
                }
                uint8_t block[256];
                ReadLabelBlock(partition, block);
                if (std::memcmp(block + kGuidOffset, guid, kGuidBytes) != 0 ||
                    ReadU64(partition[u"StartSector"]) != start || ReadU64(partition[u"TotalSecs"]) != total ||
                    (ReadU32(partition[u"PartitionType"]) & 0xff) != static_cast<uint32_t>(partitionType)) {
                    continue;
                }
                m_preselection[diskNo].append(ReadU32(partition[u"PartitionNo"]));
                // Ends the disk loop as well, so an entry selects at most one partition.
                found = true;
                break;
            }
        }
    }
    m_selection = m_preselection;
}

// Looks for the boot and system partitions of one basic disk and ends as soon as a disk has shown
// both. True without searching while the tree or the replies are not there yet; otherwise true
// when m_systemPartitions is not empty.
bool CDiskPrtnWidget::FindSystemPartitions()
{
    if (!m_tree || !m_root || !m_disksReply || m_partitionReplies.empty()) {
        return true;
    }
    bool boot = false;
    bool system = false;
    for (uint32_t i = 0; i < m_diskCount && !(boot && system); ++i) {
        const CJsonRef disk = DiskAt(i);
        if (ReadFlag(disk[u"IsDynamic"])) {
            continue;
        }
        // Begun anew for each basic disk, so partitions of different disks are never mixed in the
        // list.
        m_systemPartitions.clear();
        boot = false;
        system = false;
        const int32_t diskNo = static_cast<int32_t>(ReadU32(disk[u"DiskNo"]));
        const CJsonRef partitions = PartitionsOf(diskNo);
        const uint32_t count = JsonSize(partitions);
        // Stops within the disk too: with system on partition 1 and boot on partition 2, the list
        // is 1, 2 and partition 3 is not read.
        for (uint32_t k = 0; k < count && !(boot && system); ++k) {
            const CJsonRef partition = partitions[static_cast<int>(k)];
            const bool isBoot = ReadFlag(partition[u"IsBoot"]);
            const bool isSystem = ReadFlag(partition[u"IsSystem"]);
            boot = boot || isBoot;
            system = system || isSystem;
            if (isBoot || isSystem) {
                QList<uint32_t>& list = m_systemPartitions[diskNo];
                const uint32_t partitionNo = ReadU32(partition[u"PartitionNo"]);
                // Keeps a partition number from being listed twice.
                if (!list.contains(partitionNo)) {
                    list.append(partitionNo);
                }
            }
        }
    }
    return !m_systemPartitions.empty();
}

// Picks the name from the most specific case down: a system backup comes before anything else,
// then an empty selection, then one disk, then several. Only the number of selected partitions is
// compared with the disk's, not which ones they are.
QString CDiskPrtnWidget::SelectionName() const
{
    if (m_systemBackup) {
        return tr("System backup");
    }
    if (m_selection.empty()) {
        return tr("Disk Zaruvo");
    }
    if (m_selection.size() == 1) {
        for (uint32_t i = 0; i < m_diskCount; ++i) {
            const int32_t diskNo = DiskNoAt(i);
            const auto selected = m_selection.find(diskNo);
            if (selected == m_selection.end() || !HasPartitionReply(diskNo)) {
                continue;
            }
            const CJsonRef partitions = PartitionsOf(diskNo);
            const uint32_t p = JsonSize(partitions);
            const uint32_t s = static_cast<uint32_t>(selected->second.size());
            // Tested before the single-partition case, so a disk whose only partition is selected
            // is named as a disk. On disk 1, 1 of 1 gives "Disk 1", 1 of 3 gives a local disk name
            // and 2 of 3 gives "Partitions backup".
            if (s == p) {
                return ReadFlag(DiskAt(i)[u"IsDynamic"]) ? tr("Dynamic Disk") : tr("Disk %1").arg(diskNo);
            }
            if (s == 1) {
                for (uint32_t k = 0; k < p; ++k) {
                    const CJsonRef partition = partitions[static_cast<int>(k)];
                    if (ReadU32(partition[u"PartitionNo"]) != selected->second.first()) {
                        continue;
                    }
                    // The low byte is the letter's character code: 67 gives "Local Disk (C)", and
                    // 0 means there is no letter.
                    const uint32_t driver = ReadU32(partition[u"Driver"]) & 0xff;
                    return driver != 0 ? tr("Local Disk (%1)").arg(QChar::fromLatin1(static_cast<char>(driver)))
                                       : tr("Local Disk (No drive letter)");
                }
                // Reached when the selected number does not occur in the disk's reply.
                return tr("Disk Zaruvo");
            }
            return tr("Partitions backup");
        }
        // Reached when the selected disk is not in the list or has no partition reply.
        return tr("Disk Zaruvo");
    }
    for (const auto& [diskNo, list] : m_selection) {
        // One completely selected disk decides the name: 3 of 3 on one disk and 1 of 2 on another
        // still give "Disks backup".
        if (HasPartitionReply(diskNo) && static_cast<uint32_t>(list.size()) == JsonSize(PartitionsOf(diskNo))) {
            return tr("Disks backup");
        }
    }
    return tr("Partitions backup");
}

// Appends one entry for each selected partition found in its disk's reply, with the fields
// ApplySavedSelection() compares; a change to a key or its form has to be made in both. A number
// not found there writes nothing.
void CDiskPrtnWidget::WriteSelection(CJBuilder& volumes)
{
    for (const auto& [diskNo, list] : m_selection) {
        const CJsonRef partitions = PartitionsOf(diskNo);
        const uint32_t count = JsonSize(partitions);
        for (uint32_t partitionNo : list) {
            for (uint32_t k = 0; k < count; ++k) {
                const CJsonRef partition = partitions[static_cast<int>(k)];
                if (ReadU32(partition[u"PartitionNo"]) != partitionNo) {
                    continue;
                }
                uint8_t block[256];
                ReadLabelBlock(partition, block);
                // Made an array only when there is something to write, so an empty selection
                // leaves a null value null.
                if (volumes.Value().is_null()) {
                    volumes.Value() = JsonValue::array();
                }
                // The present size is the index of the next element: with two entries already
                // there, this one becomes index 2.
                const CJsonRef entry = volumes.Root()[static_cast<int>(JsonSize(volumes.Root()))];
                // A property of the whole selection, repeated in each entry.
                JsonSetBool(entry[u"systembackup"], m_systemBackup);
                JsonSetUInt(entry[u"disksignature"], ReadU32(partition[u"Signature"]));
                JsonSetBool(entry[u"diskisdynamic"], ReadFlag(partition[u"IsDynamic"]));
                JsonSetBool(entry[u"diskisgpt"], ReadFlag(partition[u"IsGPT"]));
                JsonSetBase64(entry[u"volumeguid"], block + kGuidOffset, kGuidBytes);
                JsonSetInt64(entry[u"volumestart"], static_cast<int64_t>(ReadU64(partition[u"StartSector"])));
                JsonSetInt64(entry[u"volumetotal"], static_cast<int64_t>(ReadU64(partition[u"TotalSecs"])));
                JsonSetInt(entry[u"parttiontype"], static_cast<int32_t>(ReadU32(partition[u"PartitionType"]) & 0xff));
                break;
            }
        }
    }
}
