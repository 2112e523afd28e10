// The texts of the disk picker's rows, read from the remote disk module's records (a
// "KV_DISKINFO" or "KV_PARTITIONINFO" element).
#pragma once

#include <QString>
#include <cstdint>

#include "JBuilder.h"

// "Disk 0 " then " Basic MBR" / " Basic GPT" / " Dynamic", " Offline", " Read-Only".
QString DiskRowText(const CJsonRef& disk);
// The file-system code's name ("NTFS", "Unallocated" for 254, "Other" for an unknown one).
QString FileSystemText(uint32_t volumeType);
// "Simple", "Spanned", … of a dynamic volume; "Simple" without a record.
QString VolumeKindText(const CJsonRef& partition);
// "System Boot Active Primary " and the like; empty without a record.
QString PartitionFlagsText(const CJsonRef& partition);
// The 256-byte "Label" block (zero when it is no Base64 text or does not fit).
void ReadLabelBlock(const CJsonRef& partition, uint8_t (&block)[256]);
// The block's label text, cut to 12 characters and "..." beyond 15.
QString PartitionLabelText(const uint8_t (&block)[256]);
// "Label(C:)", or "Label(*:)" without a drive letter.
QString PartitionRowText(const CJsonRef& partition);
// "%1 Free of %2".
QString PartitionSpaceText(const CJsonRef& partition);

// Readers with the picker's defaults (0, or 255 for a byte that names a code).
uint32_t ReadU32(const CJsonRef& ref, uint32_t fallback = 0);
uint64_t ReadU64(const CJsonRef& ref);
bool ReadFlag(const CJsonRef& ref);  // a number or boolean, non-zero
