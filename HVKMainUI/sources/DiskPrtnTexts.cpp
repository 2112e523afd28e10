/*
 * Turns the JSON descriptions of disks and partitions into the texts the disk picker shows.
 * ReadU32(), ReadU64() and ReadFlag() fetch single fields and accept missing ones, and the text
 * functions build on them. ReadLabelBlock() decodes the label block once for two uses:
 * PartitionLabelText() takes the name from it, and the selection code takes the volume GUID from
 * its end.
 */
#include "DiskPrtnTexts.h"

#include <QCoreApplication>
#include <cstring>

#include "ContextTr.h"
#include "SourceCodecs.h"

namespace {

// Has to be the same context as in the QT_TRANSLATE_NOOP marks below, or the translations are not
// found.
const ContextTr Tr("CDiskPrtnWidget");

}  // namespace

// Accepts a number or a JSON boolean (true gives 1, false 0). For anything else the fallback
// stays, which relies on JsonGetUInt() leaving the value alone when it fails.
uint32_t ReadU32(const CJsonRef& ref, uint32_t fallback)
{
    uint32_t value = fallback;
    if (!JsonGetUInt(ref, value)) {
        bool flag = false;
        if (JsonGetBool(ref, flag)) {
            value = flag ? 1 : 0;
        }
    }
    return value;
}

uint64_t ReadU64(const CJsonRef& ref)
{
    uint64_t value = 0;
    JsonGetInt64(ref, value);
    return value;
}

bool ReadFlag(const CJsonRef& ref) { return ReadU32(ref) != 0; }

// The partition style is named for basic disks only. The words after the number are not translated
// and bring their own leading blank, so a row reads "Disk 0  Basic GPT Offline" with two blanks
// after the number.
QString DiskRowText(const CJsonRef& disk)
{
    QString text = Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Disk %1 ")).arg(static_cast<int32_t>(ReadU32(disk[u"DiskNo"])));
    if (ReadFlag(disk[u"bIsDynamic"])) {
        text += QLatin1String(" Dynamic");
    } else {
        text += QLatin1String(" Basic");
        text += ReadFlag(disk[u"bIsGPT"]) ? QLatin1String(" GPT") : QLatin1String(" MBR");
    }
    if (ReadFlag(disk[u"bIsOffline"])) {
        text += QLatin1String(" Offline");
    }
    if (ReadFlag(disk[u"bIsReadOnly"])) {
        text += QLatin1String(" Read-Only");
    }
    return text;
}

QString FileSystemText(uint32_t volumeType)
{
    // The position is the volume type, so the order must not change; 8 is also the BitLocker type
    // in PartitionFlagsText().
    static const char* const kNames[] = {"Unformatted", "FAT12", "FAT16", "FAT32", "NTFS",
                                         "EXT2",        "EXT3",  "EXFAT", "BitLocker", "UDF"};
    if (volumeType < sizeof(kNames) / sizeof(kNames[0])) {
        return QLatin1String(kNames[volumeType]);
    }
    // Types from 10 on are "Other", except 254.
    return volumeType == 254 ? QStringLiteral("Unallocated") : QStringLiteral("Other");
}

QString VolumeKindText(const CJsonRef& partition)
{
    // The volume type is looked at for dynamic partitions only; an absent partition counts as
    // simple too.
    if (partition.IsAbsent() || !ReadFlag(partition[u"IsDynamic"])) {
        return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Simple"));
    }
    switch (ReadU32(partition[u"DynamicVolumeType"])) {
    case 2:
        return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Spanned"));
    case 3:
        return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Striped"));
    case 4:
        return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Mirrored"));
    case 5:
        return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "RAID-5"));
    default:
        return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Simple"));
    }
}

QString PartitionFlagsText(const CJsonRef& partition)
{
    if (partition.IsAbsent()) {
        return QString();
    }
    QString text;
    if (ReadFlag(partition[u"IsSystem"])) {
        text += Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "System")) + QLatin1Char(' ');
    }
    if (ReadFlag(partition[u"IsBoot"])) {
        text += Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Boot")) + QLatin1Char(' ');
    }
    if (ReadFlag(partition[u"IsActive"])) {
        text += Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "{partition}Active")) + QLatin1Char(' ');
    }
    if (ReadFlag(partition[u"IsReadOnly"])) {
        text += Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Read only")) + QLatin1Char(' ');
    }
    if (ReadFlag(partition[u"IsHiden"])) {
        text += Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Hidden")) + QLatin1Char(' ');
    }
    // The fallback 255 keeps a partition without this field from being taken for type 8.
    if ((ReadU32(partition[u"u8VolumeType"], 255) & 0xff) == 8) {
        text += Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "BitLocker")) + QLatin1Char(' ');
    }
    // Always added, so the text of a present partition is never empty and ends in a blank, as in
    // "System Active Primary ".
    text += (ReadFlag(partition[u"IsPrimary"]) ? Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Primary")) : Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "Logical"))) + QLatin1Char(' ');
    return text;
}

void ReadLabelBlock(const CJsonRef& partition, uint8_t (&block)[256])
{
    // A label shorter than the block leaves the rest zero; the second clearing removes what a
    // failed decoding may have written.
    std::memset(block, 0, sizeof(block));
    uint32_t size = sizeof(block);
    if (!JsonGetBase64Bytes(partition[u"Label"], block, &size)) {
        std::memset(block, 0, sizeof(block));
    }
}

QString PartitionLabelText(const uint8_t (&block)[256])
{
    // 256 bytes are 128 units; the extra one stays zero and ends the text for fromUtf16() even
    // when the block is full.
    char16_t units[129] = {};
    std::memcpy(units, block, sizeof(block));
    QString label = QString::fromUtf16(units);
    // 15 characters are shown whole; 16 become the first 12 and three dots, again 15.
    if (label.size() > 15) {
        label = label.left(12) + QStringLiteral("...");
    }
    return label;
}

QString PartitionRowText(const CJsonRef& partition)
{
    uint8_t block[256];
    ReadLabelBlock(partition, block);
    const uint32_t driver = ReadU32(partition[u"Driver"]) & 0xff;
    const QString letter = driver != 0 ? QString(QChar(static_cast<ushort>(driver))) : QStringLiteral("*");
    // Both texts go in with one arg() call, so a "%2" within a label is not replaced. Label "Data"
    // with code 68 gives "Data(D:)", without a letter "Data(*:)".
    return QStringLiteral("%1(%2:)").arg(PartitionLabelText(block), letter);
}

QString PartitionSpaceText(const CJsonRef& partition)
{
    const uint64_t total = ReadU64(partition[u"TotalSecs"]);
    const uint64_t used = ReadU64(partition[u"UsedSecs"]);
    const uint64_t sector = ReadU32(partition[u"SectorSize"]);
    // Sectors become bytes before formatting: 1000 in total, 400 used and 512 bytes each give
    // 307200 free of 512000.
    return Tr(QT_TRANSLATE_NOOP("CDiskPrtnWidget", "%1 Free of %2")).arg(SizeText((total - used) * sector), SizeText(total * sector));
}
