// The lister's disks and partitions on fixture roots: what the console's disk picker and
// file tree read of them.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "KstString.h"
#include "ListerHarness.h"
#include "SystemFixture.h"
#include "hvktest/TempFolder.h"
#include "interfaces/IUIRemoteDiskMgr.h"
#include "lister/DiskRecords.h"
#include "lister/MountTable.h"

using namespace rdtest;
using namespace remotedisk;

namespace {

// EVP_DecodeBlock counts the padding as decoded zero bytes, so as many bytes are taken off as
// there are '=' at the end. A 256-byte label block is 344 characters ending in two '=': 258 bytes
// come back and 256 stay. Text that does not decode gives an empty vector.
std::vector<uint8_t> FromBase64(const std::string& text)
{
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// The UTF-16 label from the start of a label block, up to its zero unit.
std::u16string LabelOf(const std::vector<uint8_t>& block)
{
    std::u16string label;
    // Low byte first. MakeLabelBlock keeps bytes 238 and 239 zero, so the loop ends before the
    // GUID at byte 240 however long the label is.
    for (size_t i = 0; i + 1 < block.size() && (block[i] | block[i + 1]) != 0; i += 2) {
        label.push_back(static_cast<char16_t>(block[i] | block[i + 1] << 8));
    }
    return label;
}

// googletest builds a new object for each test, so each has its own fixture root and may change
// it, as WithoutUdevData does.
class ListerDisks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WriteStandardFixture(m_root.Path())); }

    // Asks for more partitions than the fixture's disks have, so none is cut off. A reply without
    // the list gives an empty array, so a caller must check the size before it indexes.
    JsonValue Partitions(ListerHarness& h, uint32_t disk)
    {
        Answer a = h.Call(REMOTEDISK_GET_PARTITIONS, {{"DiskIndex", disk}, {"PartitionNum", 100}, {"GetSnapshotStatus", true}});
        EXPECT_EQ(a.result, 0u);
        return a.reply.value("KV_PARTITIONINFO", JsonValue::array());
    }

    hvktest::TempFolder m_root{"hvk-rd-fixture-"};
};

}  // namespace

TEST_F(ListerDisks, DisksWithTheirSectorsTablesAndStates)
{
    ListerHarness h(m_root.Path());
    EXPECT_EQ(h.Call(REMOTEDISK_REFRESH_DISKS, JsonValue::object()).reply, JsonValue({{"ErrorCode", 0}}));
    Answer count = h.Call(REMOTEDISK_GET_DISK_COUNT, JsonValue::object());
    EXPECT_EQ(count.result, 0u);
    EXPECT_EQ(count.reply["DisksNum"], 2) << "the loop device is no disk";

    Answer disks = h.Call(REMOTEDISK_GET_DISKS, {{"DiskCount", 2}, {"GetSnapshotStatus", true}});
    ASSERT_EQ(disks.result, 0u);
    // Whole objects are compared, so a field added to the reply fails here too. Sizes count the
    // disk's own sectors: 8388608 units of 512 bytes are 1048576 sectors of 4096, 4 GiB either
    // way.
    const JsonValue expected = JsonValue::array({
        {{"DiskNo", 0}, {"IsDynamic", false}, {"bIsDynamic", 0}, {"bIsGPT", 1}, {"bIsOffline", 0}, {"bIsReadOnly", 0},
         {"s64PhysicalSecs", 4194304}, {"u32SectorSize", 512}},
        {{"DiskNo", 1}, {"IsDynamic", false}, {"bIsDynamic", 0}, {"bIsGPT", 0}, {"bIsOffline", 1}, {"bIsReadOnly", 1},
         {"s64PhysicalSecs", 8388608 / 8}, {"u32SectorSize", 4096}},
    });
    EXPECT_EQ(disks.reply["KV_DISKINFO"], expected);
    EXPECT_EQ(h.Call(REMOTEDISK_GET_DISKS, {{"DiskCount", 1}}).reply["KV_DISKINFO"].size(), 1u);

    EXPECT_EQ(h.Call(REMOTEDISK_GET_PARTITION_COUNT, {{"DiskIndex", 0}}).reply["PartitionNum"], 2);
    EXPECT_EQ(h.Call(REMOTEDISK_GET_PARTITION_COUNT, {{"DiskIndex", 1}}).reply["PartitionNum"], 2);
    // Past the last disk, negative, and missing: all are refused alike, and the reply carries the
    // same code as the result.
    for (const JsonValue& bad : {JsonValue{{"DiskIndex", 2}}, JsonValue{{"DiskIndex", -1}}, JsonValue::object()}) {
        Answer a = h.Call(REMOTEDISK_GET_PARTITION_COUNT, bad);
        EXPECT_EQ(a.result, 0x1ff0002u) << bad;
        EXPECT_EQ(a.reply["ErrorCode"], 0x1ff0002u);
        EXPECT_EQ(h.Call(REMOTEDISK_GET_PARTITIONS, bad).result, 0x1ff0002u);
    }
}

TEST_F(ListerDisks, PartitionsOfAGptDiskWith512ByteSectors)
{
    ListerHarness h(m_root.Path());
    const JsonValue parts = Partitions(h, 0);
    ASSERT_EQ(parts.size(), 2u);
    const JsonValue& efi = parts[0];
    EXPECT_EQ(efi["PartitionNo"], 1);
    EXPECT_EQ(efi["Signature"], 0x12345678u) << "the first field of the disk's GUID";
    EXPECT_EQ(efi["IsGPT"], 1);
    EXPECT_EQ(efi["IsDynamic"], 0);
    EXPECT_EQ(efi["StartSector"], 2048);
    EXPECT_EQ(efi["TotalSecs"], 1048576);
    EXPECT_EQ(efi["SectorSize"], 512);
    EXPECT_EQ(efi["PartitionType"], 0);
    EXPECT_EQ(efi["VolumeType"], 3) << "FAT32";
    EXPECT_EQ(efi["u8VolumeType"], 3);
    // IsSystem marks the EFI partition and IsBoot the one mounted at /, so here each flag sits on
    // a different partition.
    EXPECT_EQ(efi["IsSystem"], 1) << "the EFI system partition";
    EXPECT_EQ(efi["IsBoot"], 0);
    EXPECT_EQ(efi["IsActive"], 0);
    EXPECT_EQ(efi["IsPrimary"], 1);
    EXPECT_EQ(efi["IsReadOnly"], 0);
    EXPECT_EQ(efi["IsHiden"], 0);
    // The letter is sent as its character code, a number; 0 stands for none.
    EXPECT_EQ(efi["Driver"], 'D');
    // The label block: the decoded label (udev's escapes undone), the partition's GUID in
    // Windows order in bytes 240-255.
    const std::vector<uint8_t> block = FromBase64(efi["Label"].get<std::string>());
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(LabelOf(block), u"EFI System");
    const uint8_t guid[16] = {0x3d, 0x2c, 0x1b, 0x0a, 0x5f, 0x4e, 0x61, 0x40,
                              0x82, 0x73, 0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9};
    EXPECT_EQ(std::memcmp(block.data() + 240, guid, 16), 0);

    const JsonValue& root = parts[1];
    EXPECT_EQ(root["PartitionNo"], 2);
    EXPECT_EQ(root["VolumeType"], 255) << "ext4 is none of the table's";
    EXPECT_EQ(root["IsBoot"], 1) << "mounted at /";
    EXPECT_EQ(root["IsSystem"], 0);
    EXPECT_EQ(root["Driver"], 'C');
    EXPECT_LE(root["UsedSecs"].get<uint64_t>(), root["TotalSecs"].get<uint64_t>());
    EXPECT_EQ(LabelOf(FromBase64(root["Label"].get<std::string>())), u"root");

    // The used sectors come from the mounted file system. That is a live one (the test's
    // temporary folder) which other programs write to while the suite runs, so the listing
    // is compared with readings taken just before and just after it: it lies between them
    // whenever the file system only grew or only shrank meanwhile, which a busy machine
    // still lets happen within a minute of tries.
    const auto usedNow = [&] {
        struct statvfs fs {};
        EXPECT_EQ(statvfs(EfiMountPoint(m_root.Path()).c_str(), &fs), 0);
        // Used blocks in 512-byte sectors, capped at the partition's TotalSecs: 1000 blocks of
        // 4096 bytes give 8000. If the file system holds more than 512 MiB, both readings are
        // 1048576 and the listing must say exactly that.
        return std::min<uint64_t>((fs.f_blocks - fs.f_bfree) * fs.f_frsize / 512, 1048576);
    };
    bool compared = false;
    uint64_t lastBefore = 0, lastListed = 0, lastAfter = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!compared && std::chrono::steady_clock::now() < deadline) {
        const uint64_t before = usedNow();
        const JsonValue listed = Partitions(h, 0);
        const uint64_t after = usedNow();
        ASSERT_EQ(listed.size(), 2u);
        lastBefore = before;
        lastListed = listed[0]["UsedSecs"].get<uint64_t>();
        lastAfter = after;
        // Minimum and maximum, since space may be freed as well as taken: readings of 5000 and
        // 4900 accept a listing of 4950.
        compared = std::min(before, after) <= lastListed && lastListed <= std::max(before, after);
    }
    EXPECT_TRUE(compared) << "the listing's used sectors " << lastListed << " never lay between the readings "
                          << lastBefore << " and " << lastAfter << " around it";

    Answer one = h.Call(REMOTEDISK_GET_PARTITIONS, {{"DiskIndex", 0}, {"PartitionNum", 1}});
    EXPECT_EQ(one.reply["KV_PARTITIONINFO"].size(), 1u);
}

TEST_F(ListerDisks, PartitionsOfAnMbrDiskWith4096ByteSectors)
{
    ListerHarness h(m_root.Path());
    const JsonValue parts = Partitions(h, 1);
    ASSERT_EQ(parts.size(), 2u);
    const JsonValue& data = parts[0];
    EXPECT_EQ(data["PartitionNo"], 1);
    EXPECT_EQ(data["Signature"], 0xa1b2c3d4u) << "the MBR's disk signature";
    EXPECT_EQ(data["IsGPT"], 0);
    EXPECT_EQ(data["StartSector"], 2048 / 8) << "sysfs counts 512-byte units";
    EXPECT_EQ(data["TotalSecs"], 4194304 / 8);
    EXPECT_EQ(data["SectorSize"], 4096);
    EXPECT_EQ(data["PartitionType"], 7);
    EXPECT_EQ(data["VolumeType"], 4) << "NTFS";
    EXPECT_EQ(data["IsActive"], 1);
    EXPECT_EQ(data["IsPrimary"], 1);
    EXPECT_EQ(data["IsReadOnly"], 1) << "on a read-only disk";
    // Letters run on across the disks: C and D went to the partitions of disk 0.
    EXPECT_EQ(data["Driver"], 'E');
    const std::vector<uint8_t> block = FromBase64(data["Label"].get<std::string>());
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(LabelOf(block), u"Donn\u00e9es");
    EXPECT_TRUE(std::all_of(block.begin() + 240, block.end(), [](uint8_t b) { return b == 0; }))
        << "an MBR partition has no GUID";

    const JsonValue& logical = parts[1];
    // Linux numbers an MBR disk's logical partitions from 5, so PartitionNo cannot be worked out
    // from the place in the list.
    EXPECT_EQ(logical["PartitionNo"], 5);
    EXPECT_EQ(logical["PartitionType"], 0x83);
    EXPECT_EQ(logical["VolumeType"], 6) << "EXT3";
    EXPECT_EQ(logical["IsPrimary"], 0);
    EXPECT_EQ(logical["IsActive"], 0);
    EXPECT_EQ(logical["Driver"], 0) << "not mounted";
    EXPECT_EQ(logical["UsedSecs"], 0);
    EXPECT_EQ(LabelOf(FromBase64(logical["Label"].get<std::string>())), u"");
}

// Without udev's records the disk is taken as MBR and the file system comes from the mount
// table.
TEST_F(ListerDisks, WithoutUdevData)
{
    // Must happen before the first disk call: the lister keeps that reading until a refresh.
    hvktest::RemoveFolder(m_root.Path() + "/run");
    ListerHarness h(m_root.Path());
    Answer disks = h.Call(REMOTEDISK_GET_DISKS, JsonValue::object());
    EXPECT_EQ(disks.reply["KV_DISKINFO"][0]["bIsGPT"], 0);
    const JsonValue parts = Partitions(h, 0);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["VolumeType"], 3) << "vfat from the mount table";
    EXPECT_EQ(parts[0]["Driver"], 'D');
    EXPECT_EQ(parts[1]["VolumeType"], 255);
    // With udev's records this partition was 6. Unmounted, it has no mount table entry to fall
    // back on and gets 255, not the 0 that VolumeTypeOf gives for an empty name.
    EXPECT_EQ(Partitions(h, 1)[1]["VolumeType"], 255) << "not mounted, nothing known";
}

TEST(VolumeTypes, FromTheFileSystemNames)
{
    struct Case {
        const char* type;
        const char* version;
        int code;
    };
    // In these rows only vfat needs the version to tell its codes apart, and without one it is
    // taken as FAT32. An empty name gives 0, a name outside the table 255.
    const Case cases[] = {
        {"", "", 0},          {"vfat", "FAT12", 1}, {"vfat", "FAT16", 2}, {"vfat", "FAT32", 3}, {"vfat", "", 3},
        {"ntfs", "", 4},      {"ntfs3", "", 4},     {"ext2", "1.0", 5},   {"ext3", "1.0", 6},   {"exfat", "1.0", 7},
        {"BitLocker", "", 8}, {"udf", "", 9},       {"ext4", "1.0", 255}, {"xfs", "", 255},     {"swap", "", 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeTypeOf(c.type, c.version), c.code) << c.type << " " << c.version;
    }
}

TEST(LabelBlocks, LabelAndGuidInTheirPlaces)
{
    std::array<uint8_t, 16> guid{};
    ASSERT_TRUE(ParseGuid("00112233-4455-6677-8899-aabbccddeeff", guid));
    // The first three fields are stored low byte first, the last eight bytes as written: 00112233
    // becomes 33 22 11 00 and 4455 becomes 55 44, while 8899 stays 88 99.
    const std::array<uint8_t, 16> windows = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(guid, windows);
    // Nothing at all, the short id of an MBR partition, a digit that is not hexadecimal, and
    // digits without dashes.
    for (const char* bad : {"", "a1b2c3d4-01", "00112233-4455-6677-8899-aabbccddeefg", "0011223344556677889900aabbccddeeff"}) {
        EXPECT_FALSE(ParseGuid(bad, guid)) << bad;
    }
    // A label too long for the block stops two bytes before the GUID.
    const LabelBlock block = MakeLabelBlock(std::u16string(300, u'L'), windows);
    // Bytes 0 to 237 hold 119 of the 300 units. The last one has its high byte at 237, and 238 and
    // 239 are the closing zero unit.
    EXPECT_EQ(block[237], 0);
    EXPECT_EQ(block[236], 'L');
    EXPECT_EQ(block[238], 0);
    EXPECT_EQ(block[239], 0);
    EXPECT_EQ(std::memcmp(block.data() + 240, windows.data(), 16), 0);
    // An escape takes exactly two hex digits: \x5c is the backslash and the c after it stays a
    // letter. What is not hexadecimal, as in \xzz, is left as written.
    EXPECT_EQ(DecodeUdevText("a\\x20b\\x5cc\\xzz"), "a b\\c\\xzz");
}

// Letters from the mount table and paths both ways.
TEST(MountTables, LettersAndPaths)
{
    // Lines in the form of Linux's mountinfo: the third field is the device's major and minor
    // number, the fifth the mount point with octal escapes, and after the dash come type and
    // source. A line that does not fit is skipped and those after it still count.
    const MountTable t = MountTable::Parse(
        "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "2 1 0:5 / /proc rw - proc proc rw\n"
        "3 1 8:17 / /srv/data\\040disk rw - ntfs3 /dev/sdb1 rw\n"
        "4 1 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "5 1 0:40 / /home rw - btrfs /dev/sdc1 rw\n"
        "garbage line\n"
        "6 1 8:33 / /mnt/gone rw - ext4 /dev/sdc1 rw\n"
        "7 1 8:34 / /mnt/gone rw - ext4 /dev/sdc2 rw\n");
    // The root gets C; the others follow by mount path, not by their place in the table:
    // /boot/efi, /home, /mnt/gone and /srv/data disk become D to G, though the last of them is
    // listed first.
    EXPECT_EQ(t.LetterOf(8, 2), 'C');
    EXPECT_EQ(t.LetterOf(8, 1), 'D');     // /boot/efi
    EXPECT_EQ(t.LetterOf(0, 40), 'E');    // /home: a block device by its source
    EXPECT_EQ(t.LetterOf(8, 34), 'F');    // the later mount on /mnt/gone covers the earlier
    EXPECT_EQ(t.LetterOf(8, 33), 0);
    EXPECT_EQ(t.LetterOf(8, 17), 'G');    // /srv/data disk
    EXPECT_EQ(t.LetterOf(0, 5), 0);       // /proc is no block device

    struct Case {
        std::u16string windows;
        const char* local;  // null: refused
    };
    // Either slash separates, repeated and trailing ones vanish, and the letter's case does not
    // matter. A . or .. component is refused even where the result would stay inside the mount.
    // The last case names its length of 6, as the constructor would otherwise stop at the zero.
    const Case cases[] = {
        {u"C:\\", "/"},
        {u"c:\\usr\\share", "/usr/share"},
        {u"C:/usr//share\\", "/usr/share"},
        {u"G:\\x\\y.txt", "/srv/data disk/x/y.txt"},
        {u"g:", "/srv/data disk"},
        {u"C:\\..\\etc", nullptr},
        {u"C:\\usr\\..\\etc", nullptr},
        {u"C:\\.\\etc", nullptr},
        {u"Q:\\", nullptr},
        {u"\\usr", nullptr},
        {u"C", nullptr},
        {u"", nullptr},
        {std::u16string(u"C:\\a\0b", 6), nullptr},
    };
    for (const Case& c : cases) {
        // A refused path must leave the output untouched.
        std::string local = "unchanged";
        EXPECT_EQ(t.ToLocal(c.windows, local), c.local != nullptr) << Utf16ToUtf8(c.windows);
        EXPECT_EQ(local, c.local ? c.local : "unchanged") << Utf16ToUtf8(c.windows);
    }
    EXPECT_EQ(t.ToWindows("/"), u"C:\\");
    EXPECT_EQ(t.ToWindows("/usr/share/"), u"C:\\usr\\share");
    EXPECT_EQ(t.ToWindows("/srv/data disk/x"), u"G:\\x");
    // A mount point matches whole path components only: /srv/data disk is a prefix of this text,
    // yet the path belongs to the root mount.
    EXPECT_EQ(t.ToWindows("/srv/data diskette"), u"C:\\srv\\data diskette");
    EXPECT_EQ(t.ToWindows("/boot/efi"), u"D:\\");
    // A backslash is legal in a local name but separates folders in a Windows path, so C:\a\b
    // would name something else; the answer is empty.
    EXPECT_EQ(t.ToWindows("/a\\b"), u"");
    EXPECT_EQ(MountTable::Parse("").ToWindows("/"), u"") << "no table, no letters";
}
