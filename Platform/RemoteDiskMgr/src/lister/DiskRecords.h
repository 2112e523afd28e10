// The "KV_DISKINFO" and "KV_PARTITIONINFO" elements of this computer's disks, as the
// console's disk picker and file tree read them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "DiskScan.h"
#include "Json.h"
#include "MountTable.h"

namespace remotedisk {

// The file-system codes of "VolumeType".
enum VolumeTypeCode : uint8_t {
    VOLUME_UNFORMATTED = 0,
    VOLUME_FAT12 = 1,
    VOLUME_FAT16 = 2,
    VOLUME_FAT32 = 3,
    VOLUME_NTFS = 4,
    VOLUME_EXT2 = 5,
    VOLUME_EXT3 = 6,
    VOLUME_EXFAT = 7,
    VOLUME_BITLOCKER = 8,
    VOLUME_UDF = 9,
    VOLUME_OTHER = 255,
};

constexpr size_t kLabelBlockBytes = 256;
constexpr size_t kLabelGuidOffset = 240;
using LabelBlock = std::array<uint8_t, kLabelBlockBytes>;

// fsType as udev or the mount table names it ("vfat" with its version "FAT16", …); an
// empty type is a partition without a file system.
uint8_t VolumeTypeOf(const std::string& fsType, const std::string& fsVersion);
// The label (UTF-16LE from byte 0, at most 119 units and a zero unit) and the GUID in
// bytes 240–255.
LabelBlock MakeLabelBlock(const std::u16string& label, const std::array<uint8_t, 16>& guid);
// "c12a7328-f81f-11d2-ba4b-00a0c93ec93b" in the byte order of a Windows GUID (the first
// three groups little-endian); false unless the text is a whole GUID.
bool ParseGuid(const std::string& text, std::array<uint8_t, 16>& out);
// udev's \xNN escapes of ID_FS_LABEL_ENC.
std::string DecodeUdevText(const std::string& text);

JsonValue DiskRecord(const DiskInfo& disk, uint32_t diskNo);
JsonValue PartitionRecord(const DiskInfo& disk, const PartitionInfo& part, const MountTable& mounts);

}  // namespace remotedisk
