/*
 * Writes a small copy of what Linux tells about its disks below a folder of the test: sysfs block
 * folders, udev records and a mount table. The three are tied by device number: "8:17" in sdb1's
 * "dev" file is the udev record "b8:17" and the mount line of the data disk. A change to one has
 * to be made in the others too. The tests count on these values, for instance on two disks and on
 * the data partition's letter.
 */
#include "SystemFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace rdtest {

namespace {

// Writes each text with a line end added, as sysfs does, and stops at the first failure. A name
// may hold a subfolder, such as "queue/logical_block_size".
bool Files(const std::string& folder, std::initializer_list<std::pair<const char*, std::string>> files)
{
    for (const auto& [name, text] : files) {
        if (!hvktest::WriteTextFile(folder + "/" + name, text + "\n")) {
            return false;
        }
    }
    return true;
}

// Start and size are in 512-byte units, as in sysfs, whatever the disk's logical block size: sda1
// starts at 2048, which is 1 MiB, and its 1048576 units are 512 MiB.
bool Partition(const std::string& disk, const std::string& name, int number, const std::string& dev,
               uint64_t start, uint64_t size)
{
    return Files(disk + "/" + name, {{"partition", std::to_string(number)},
                                     {"dev", dev},
                                     {"start", std::to_string(start)},
                                     {"size", std::to_string(size)},
                                     {"ro", "0"}});
}

}  // namespace

// The blank in the name is deliberate: it makes the mount table need an escape, and
// WriteStandardFixture relies on finding it.
std::string DataMountPoint(const std::string& root) { return root + "/mnt/data disk"; }

std::string EfiMountPoint(const std::string& root) { return root + "/boot/efi"; }

bool WriteMountTable(const std::string& root, const std::string& text)
{
    return hvktest::WriteTextFile(root + "/proc/self/mountinfo", text);
}

bool WriteStandardFixture(const std::string& root)
{
    const std::string block = root + "/sys/block";
    const std::string udev = root + "/run/udev/data";
    const std::string sda = block + "/sda";
    const std::string sdb = block + "/sdb";
    // The partitions leave gaps. sda2 starts where sda1 ends, 2048 + 1048576 = 1050624, and ends
    // 2048 units before the disk does; sdb5 starts 2048 units after the end of sdb1. The chain of
    // && stops at the first write that fails.
    bool ok = Files(sda, {{"dev", "8:0"},
                          {"size", "4194304"},  // 2 GiB in 512-byte units
                          {"ro", "0"},
                          {"queue/logical_block_size", "512"},
                          {"device/state", "running"}}) &&
              Partition(sda, "sda1", 1, "8:1", 2048, 1048576) &&
              Partition(sda, "sda2", 2, "8:2", 1050624, 3141632) &&
              Files(sdb, {{"dev", "8:16"},
                          {"size", "8388608"},  // 4 GiB
                          {"ro", "1"},
                          {"queue/logical_block_size", "4096"},
                          {"device/state", "offline"}}) &&
              Partition(sdb, "sdb1", 1, "8:17", 2048, 4194304) && Partition(sdb, "sdb5", 5, "8:21", 4198400, 2097152);
    // The kernel's loop device: its folder lies below devices/virtual, as in sysfs.
    const std::string loop = root + "/sys/devices/virtual/block/loop0";
    ok = ok && Files(loop, {{"dev", "7:0"}, {"size", "1000"}});
    // The folder must exist before the link is made in it.
    hvktest::MakePrivateFolders(block);
    // access follows the link, so an existing link that resolves is accepted and the fixture can
    // be written twice into the same root, where symlink alone would fail. The target is relative
    // to sys/block and so stays inside the root.
    ok = ok && (access((block + "/loop0").c_str(), F_OK) == 0 ||
                symlink("../devices/virtual/block/loop0", (block + "/loop0").c_str()) == 0);
    // The EFI label differs between its two forms, EFI_System and EFI\x20System, so a test can
    // tell which one was read. The literals of the accented label are split after \xa9, because
    // the "e" that follows is a hex digit and would join the escape.
    ok = ok &&
         Files(udev, {{"b8:0", std::string("E:ID_PART_TABLE_TYPE=gpt\nE:ID_PART_TABLE_UUID=") + FixtureGuids::kGptDisk},
                      {"b8:1", std::string("S:disk/by-label/EFI\\x20System\n"
                                           "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL=EFI_System\n"
                                           "E:ID_FS_LABEL_ENC=EFI\\x20System\nE:ID_PART_ENTRY_SCHEME=gpt\n"
                                           "E:ID_PART_ENTRY_TYPE=c12a7328-f81f-11d2-ba4b-00a0c93ec93b\n"
                                           "E:ID_PART_ENTRY_UUID=") +
                                   FixtureGuids::kEfiPartition},
                      {"b8:2", "E:ID_FS_TYPE=ext4\nE:ID_FS_LABEL=root\nE:ID_PART_ENTRY_SCHEME=gpt\n"
                               "E:ID_PART_ENTRY_TYPE=0fc63daf-8483-4772-8e79-3d69d8477de4\n"
                               "E:ID_PART_ENTRY_UUID=ffffffff-0000-1111-2222-333333333333"},
                      {"b8:16", std::string("E:ID_PART_TABLE_TYPE=dos\nE:ID_PART_TABLE_UUID=") + FixtureGuids::kMbrDisk},
                      {"b8:17", "E:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL=Donn\xc3\xa9" "es\nE:ID_FS_LABEL_ENC=Donn\xc3\xa9" "es\n"
                                "E:ID_PART_ENTRY_SCHEME=dos\nE:ID_PART_ENTRY_TYPE=0x7\nE:ID_PART_ENTRY_FLAGS=0x80\n"
                                "E:ID_PART_ENTRY_UUID=a1b2c3d4-01"},
                      {"b8:21", "E:ID_FS_TYPE=ext3\nE:ID_PART_ENTRY_SCHEME=dos\nE:ID_PART_ENTRY_TYPE=0x83\n"
                                "E:ID_PART_ENTRY_UUID=a1b2c3d4-05"}});
    ok = ok && hvktest::MakePrivateFolders(DataMountPoint(root)) && hvktest::MakePrivateFolders(EfiMountPoint(root));
    // The data mount's point written as the kernel writes it: a blank is \040.
    std::string point = DataMountPoint(root);
    // Only the first blank is replaced, so the root's own path must hold none.
    point.replace(point.find(' '), 1, "\\040");
    // The third field is the device number: 8:2, 8:1 and 8:17 are mounted and 8:21 is not, while
    // the lines with major number 0 belong to no disk.
    ok = ok && WriteMountTable(root, "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                     "22 21 0:5 / /proc rw,nosuid - proc proc rw\n"
                                     "23 21 8:1 / " + EfiMountPoint(root) + " rw,relatime shared:2 - vfat /dev/sda1 rw\n"
                                     "24 21 0:30 / /tmp rw - tmpfs tmpfs rw\n"
                                     "25 21 8:17 / " + point + " rw - ntfs3 /dev/sdb1 rw\n");
    return ok;
}

}  // namespace rdtest
