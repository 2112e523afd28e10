/*
 * Turns scanned disks and partitions into the JSON records the console reads. DiskRecord needs
 * only the scan, while PartitionRecord joins three sources: sysfs numbers, udev properties of the
 * partition and its disk, and the mount table, which also leads to statvfs for the space in use.
 * Sizes arrive in 512-byte units and leave in the disk's own sectors, so sectorSize must not be
 * zero. Missing properties read as empty strings and end in zero or fallback values instead of
 * failing the record.
 */
#include "DiskRecords.h"

#include <sys/statvfs.h>

#include <cstring>
#include <string>

#include <openssl/evp.h>

#include "KstString.h"

namespace remotedisk {

namespace {

// 119 with the GUID at byte 240: the label fills at most bytes 0 to 237, and 238 and 239 stay
// zero.
constexpr size_t kLabelUnits = (kLabelGuidOffset - 2) / 2;  // and a zero unit before the GUID
// The type GUID of an EFI system partition, in lower case because it is compared with text that
// went through Lower.
const char kEfiSystemType[] = "c12a7328-f81f-11d2-ba4b-00a0c93ec93b";

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string Property(const UdevProperties& udev, const char* key)
{
    auto it = udev.find(key);
    return it == udev.end() ? std::string() : it->second;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading hexadecimal digits of text (at most 8) as a number.
uint32_t LeadingHex32(const std::string& text)
{
    uint32_t value = 0;
    for (size_t i = 0; i < text.size() && i < 8; ++i) {
        const int d = HexDigit(text[i]);
        // A dash ends the number, so "1234abcd-01" gives 0x1234abcd; empty text gives 0.
        if (d < 0) break;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
}

std::string Base64(const uint8_t* data, size_t size)
{
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte. The 256-byte label
    // block takes 345 bytes here and is cut to 344 characters below.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, static_cast<int>(size));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool IsGptDisk(const DiskInfo& disk) { return Lower(Property(disk.udev, "ID_PART_TABLE_TYPE")) == "gpt"; }

// Bytes in use by the file system mounted at point, in sectors; 0 when it cannot be asked.
uint64_t UsedSectors(const std::string& point, uint32_t sectorSize)
{
    struct statvfs fs {};
    // More free than total blocks would make the unsigned subtraction below wrap.
    if (statvfs(point.c_str(), &fs) != 0 || fs.f_blocks < fs.f_bfree) {
        return 0;
    }
    // Block counts are in f_frsize units, with f_bsize standing in when that is zero. The 128-bit
    // product cannot overflow.
    const unsigned __int128 used =
        static_cast<unsigned __int128>(fs.f_blocks - fs.f_bfree) * (fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    return static_cast<uint64_t>(used / sectorSize);
}

uint64_t Sectors(uint64_t units512, uint32_t sectorSize)
{
    // 8000 units on a disk with 4096-byte sectors give 1000; a remainder is dropped.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(units512) * 512 / sectorSize);
}

}  // namespace

// The comparison ignores case. A FAT volume whose version is missing or unknown counts as FAT32,
// and a named type without a code of its own, such as ext4, as VOLUME_OTHER.
uint8_t VolumeTypeOf(const std::string& fsType, const std::string& fsVersion)
{
    const std::string type = Lower(fsType);
    if (type.empty()) return VOLUME_UNFORMATTED;
    if (type == "vfat" || type == "msdos" || type == "fat") {
        const std::string version = Lower(fsVersion);
        if (version == "fat12") return VOLUME_FAT12;
        if (version == "fat16") return VOLUME_FAT16;
        return VOLUME_FAT32;
    }
    if (type == "ntfs" || type == "ntfs3") return VOLUME_NTFS;
    if (type == "ext2") return VOLUME_EXT2;
    if (type == "ext3") return VOLUME_EXT3;
    if (type == "exfat") return VOLUME_EXFAT;
    if (type == "bitlocker") return VOLUME_BITLOCKER;
    if (type == "udf") return VOLUME_UDF;
    return VOLUME_OTHER;
}

LabelBlock MakeLabelBlock(const std::u16string& label, const std::array<uint8_t, 16>& guid)
{
    LabelBlock block{};
    const size_t units = label.size() < kLabelUnits ? label.size() : kLabelUnits;
    for (size_t i = 0; i < units; ++i) {
        // Low byte first by arithmetic, so the layout does not depend on the host's byte order.
        block[2 * i] = static_cast<uint8_t>(label[i] & 0xff);
        block[2 * i + 1] = static_cast<uint8_t>(label[i] >> 8);
    }
    std::memcpy(block.data() + kLabelGuidOffset, guid.data(), guid.size());
    return block;
}

bool ParseGuid(const std::string& text, std::array<uint8_t, 16>& out)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        const int hi = HexDigit(text[i]);
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        // Cannot run past bytes: 36 characters less the four required dashes leave at most 16
        // pairs. An extra dash in place of a digit fails the pair or leaves n below 16.
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        ++i;
    }
    if (n != 16) return false;
    // Data1, Data2 and Data3 are stored little-endian; Data4 as written.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // "c12a7328-f81f-11d2" thus begins 28 73 2a c1, 1f f8, d2 11.
    for (size_t i = 0; i < 16; ++i) {
        out[i] = bytes[order[i]];
    }
    return true;
}

std::string DecodeUdevText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs the whole four-character escape, so "My\x20Disk" becomes "My Disk" while a cut-off
        // "\x2" at the end is kept as written.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
            HexDigit(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

JsonValue DiskRecord(const DiskInfo& disk, uint32_t diskNo)
{
    JsonValue r = JsonValue::object();
    r["DiskNo"] = diskNo;
    r["IsDynamic"] = false;
    r["bIsDynamic"] = 0;
    r["bIsGPT"] = IsGptDisk(disk) ? 1 : 0;
    r["bIsOffline"] = disk.offline ? 1 : 0;
    r["bIsReadOnly"] = disk.readOnly ? 1 : 0;
    r["s64PhysicalSecs"] = Sectors(disk.size512, disk.sectorSize);
    r["u32SectorSize"] = disk.sectorSize;
    return r;
}

JsonValue PartitionRecord(const DiskInfo& disk, const PartitionInfo& part, const MountTable& mounts)
{
    // The partition's own scheme is asked too, in case the disk's udev record lacks the table
    // type.
    const bool gpt = IsGptDisk(disk) || Lower(Property(part.udev, "ID_PART_ENTRY_SCHEME")) == "gpt";
    const std::vector<const MountEntry*> mounted = mounts.MountsOf(part.major, part.minor);
    bool root = false, boot = false;
    for (const MountEntry* m : mounted) {
        root = root || m->point == "/";
        boot = boot || m->point == "/boot" || m->point == "/boot/efi";
    }
    const std::string entryType = Lower(Property(part.udev, "ID_PART_ENTRY_TYPE"));
    // An MBR type such as "0x83" becomes 131. On GPT the type is a GUID, whose leading digits
    // would pass for a type byte, so 0 is sent.
    const uint8_t typeByte = gpt ? 0 : static_cast<uint8_t>(LeadingHex32(entryType.rfind("0x", 0) == 0
                                                                               ? entryType.substr(2)
                                                                               : entryType));
    // 0xef is the MBR type of an EFI system partition.
    const bool efi = gpt ? entryType == kEfiSystemType : typeByte == 0xef;

    std::string fsType = Property(part.udev, "ID_FS_TYPE");
    // The mount table only fills in for udev. If the name stays empty although a udev record
    // exists, the partition is reported as unformatted.
    if (fsType.empty() && !mounted.empty()) {
        fsType = mounted.front()->fsType;
    }
    // Neither probed by udev nor mounted: nothing is known of its file system.
    const uint8_t volumeType = part.udev.empty() && mounted.empty()
                                   ? static_cast<uint8_t>(VOLUME_OTHER)
                                   : VolumeTypeOf(fsType, Property(part.udev, "ID_FS_VERSION"));

    std::string label = Property(part.udev, "ID_FS_LABEL_ENC");
    // Only the _ENC form carries escapes; the plain label is taken as it is.
    label = label.empty() ? Property(part.udev, "ID_FS_LABEL") : DecodeUdevText(label);
    std::array<uint8_t, 16> guid{};
    // An MBR entry's id such as "1234abcd-01" is no whole GUID, so its block carries zeros there.
    if (!ParseGuid(Property(part.udev, "ID_PART_ENTRY_UUID"), guid)) {
        guid.fill(0);
    }
    const LabelBlock block = MakeLabelBlock(Utf8ToUtf16(label), guid);

    const uint64_t total = Sectors(part.size512, disk.sectorSize);
    uint64_t used = mounted.empty() ? 0 : UsedSectors(mounted.front()->point, disk.sectorSize);
    // The used space comes from the file system and the total from sysfs, so the two need not
    // agree; the cap keeps used within total. An unmounted partition reports 0.
    if (used > total) {
        used = total;
    }
    const std::string flags = Property(part.udev, "ID_PART_ENTRY_FLAGS");

    JsonValue r = JsonValue::object();
    r["PartitionNo"] = part.number;
    // The whole disk id on MBR, but only the first group of the GUID on GPT.
    r["Signature"] = LeadingHex32(Property(disk.udev, "ID_PART_TABLE_UUID"));
    r["IsDynamic"] = 0;
    r["IsGPT"] = gpt ? 1 : 0;
    r["Label"] = Base64(block.data(), block.size());
    r["StartSector"] = Sectors(part.start512, disk.sectorSize);
    r["TotalSecs"] = total;
    r["UsedSecs"] = used;
    r["SectorSize"] = disk.sectorSize;
    r["PartitionType"] = typeByte;
    r["VolumeType"] = volumeType;
    r["u8VolumeType"] = volumeType;
    r["IsSystem"] = efi || boot ? 1 : 0;
    // Marks the partition mounted at "/"; one mounted at /boot counts under "IsSystem" instead.
    r["IsBoot"] = root ? 1 : 0;
    // 0x80 is the MBR active flag. GPT attribute bits have other meanings, so they are not tested.
    r["IsActive"] = !gpt && (LeadingHex32(flags.rfind("0x", 0) == 0 ? flags.substr(2) : flags) & 0x80) != 0 ? 1 : 0;
    r["IsReadOnly"] = part.readOnly ? 1 : 0;
    r["IsHiden"] = 0;
    // MBR has four primary slots and Linux numbers logical partitions from 5; GPT makes no such
    // distinction.
    r["IsPrimary"] = gpt || part.number <= 4 ? 1 : 0;
    r["Driver"] = static_cast<uint8_t>(mounts.LetterOf(part.major, part.minor));
    return r;
}

}  // namespace remotedisk
