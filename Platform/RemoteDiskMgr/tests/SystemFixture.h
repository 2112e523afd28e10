// A computer's system descriptions as files below a folder, for the lister's root setting:
// sysfs ("sys/block"), udev's device records ("run/udev/data") and the mount table
// ("proc/self/mountinfo").
//
// The standard fixture: disk 0 "sda", GPT, 512-byte sectors, with an EFI system partition
// (FAT32, "EFI System", mounted at <folder>/boot/efi: letter D) and the root partition (ext4, "/"); disk 1
// "sdb", MBR, 4096-byte sectors, offline and read-only, with an active NTFS partition
// "Données" mounted at <folder>/mnt/data disk (letter E) and a logical EXT3 partition; "loop0", a
// device of the kernel's own making.
#pragma once

#include <cstdint>
#include <string>

namespace rdtest {

struct FixtureGuids {
    // As udev writes them; the lister puts them into the label block in Windows order.
    static constexpr const char* kEfiPartition = "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
    static constexpr const char* kGptDisk = "12345678-9abc-def0-1234-56789abcdef0";
    static constexpr const char* kMbrDisk = "a1b2c3d4";
};

// Writes the standard fixture below root (made when missing); the data mount's folder is
// created too. False when a file could not be written.
bool WriteStandardFixture(const std::string& root);
// The mount points of the NTFS partition (letter E) and the EFI partition (letter D).
std::string DataMountPoint(const std::string& root);
std::string EfiMountPoint(const std::string& root);
// Replaces the mount table of a fixture.
bool WriteMountTable(const std::string& root, const std::string& text);

}  // namespace rdtest
