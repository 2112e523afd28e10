// The disk and partition picker against a scripted remote disk module: its rows and texts,
// its clicks and selection names, the system backup, the volume entries it writes and
// reads back, and its end after Detach.
#include <gtest/gtest.h>

#include <QPointer>
#include <QtTest/QTest>
#include <atomic>
#include <thread>

#include "DiskPrtnTexts.h"
#include "DiskPrtnWidget.h"
#include "DiskQueryState.h"
#include "LiveObjects.h"
#include "SourceCodecs.h"
#include "SourceTestSupport.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

using namespace srctest;


namespace {

// The volumeguid texts of the golden array in the written-entries test belong to these two values,
// so a byte changed here needs that array changed as well.
const uint8_t kGuidC[16] = {0xc0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kGuidD[16] = {0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf};

struct Part {
    int no;
    char driver;
    std::u16string label;
    int volumeType;
    const uint8_t* guid;
    bool system, boot, active, primary;
    uint64_t start, total, used;
    uint32_t sector;
    uint32_t signature;
    bool gpt;
    bool dynamic;
    int partitionType;
};

// Turns the flags into 0 or 1 and the letter into its character code. The volume type goes out
// under two keys, VolumeType and u8VolumeType. A dynamic partition gets DynamicVolumeType 2, which
// the picker shows as "Spanned".
JsonValue MakePartition(const Part& p)
{
    return JsonValue{{"PartitionNo", p.no},        {"Driver", static_cast<int>(p.driver)},
                     {"Label", LabelBlock(p.label, p.guid)},
                     {"VolumeType", p.volumeType}, {"u8VolumeType", p.volumeType},
                     {"IsSystem", p.system ? 1 : 0}, {"IsBoot", p.boot ? 1 : 0},
                     {"IsActive", p.active ? 1 : 0}, {"IsPrimary", p.primary ? 1 : 0},
                     {"IsReadOnly", 0},            {"IsHiden", 0},
                     {"StartSector", p.start},     {"TotalSecs", p.total},
                     {"UsedSecs", p.used},         {"SectorSize", p.sector},
                     {"Signature", p.signature},   {"IsGPT", p.gpt ? 1 : 0},
                     {"IsDynamic", p.dynamic ? 1 : 0}, {"DynamicVolumeType", p.dynamic ? 2 : 0},
                     {"PartitionType", p.partitionType}};
}

// Disk 2 (dynamic) comes first in the reply; disk 0 basic MBR with a system partition,
// Windows on C:, an unlabelled one without letter and unallocated space; disk 1 GPT,
// offline and read-only, with a long label on D: and E:; disk 3 dynamic.
void FillPickerDisks(ScriptedRemoteDisk& disk)
{
    // The reply order 2, 0, 1, 3 differs from the order of the rows, 0, 1, 2, 3, so the tests
    // notice a picker that merely keeps the reply's order. Sizes are sectors times sector size:
    // 2097152 * 512 gives 1.00 GB for disk 0, and 2 * 512 gives 1.00 KB for disk 1.
    disk.disks = JsonValue::array({Disk(2, false, true, 4096, 512), Disk(0, false, false, 2097152, 512),
                                   Disk(1, true, false, 2, 512, true, true), Disk(3, false, true, 4096, 512)});
    // The golden array holds these in decimal: 0x11112222 is 286335522 and 0x33334444 is
    // 858997828.
    const uint32_t s0 = 0x11112222, s1 = 0x33334444;
    // Partition 1 carries the system flag and partition 2 the boot flag; these two are what
    // "System backup" checks. The unallocated fourth element gets no row but still counts as an
    // element of the disk, so checking the three visible partitions never amounts to the whole
    // disk.
    disk.partitions[0] = JsonValue::array(
        {MakePartition({1, 0, u"System Reserved", 4, nullptr, true, false, true, true, 2048, 1024, 512, 512, s0, false, false, 7}),
         MakePartition({2, 'C', u"Windows", 4, kGuidC, false, true, false, true, 4096, 2, 1, 512, s0, false, false, 7}),
         MakePartition({3, 0, u"", 3, nullptr, false, false, false, false, 9000, 2, 1, 512, s0, false, false, 11}),
         MakePartition({4, 0, u"", 254, nullptr, false, false, false, false, 9100, 2, 0, 512, s0, false, false, 0})});
    // Both elements of this disk are partitions with rows, so here a whole disk can be selected.
    // The label of D: has 16 characters, and the picker shows the first 12 followed by "...".
    disk.partitions[1] = JsonValue::array(
        {MakePartition({1, 'D', u"ABCDEFGHIJKLMNOP", 4, kGuidD, false, false, false, true, 34, 8, 4, 512, s1, true, false, 7}),
         MakePartition({2, 'E', u"Archive", 7, nullptr, false, false, false, true, 100, 8, 8, 512, s1, true, false, 7})});
    disk.partitions[2] = JsonValue::array(
        {MakePartition({1, 'F', u"Span", 4, nullptr, false, false, false, false, 63, 8, 0, 512, 0x55, false, true, 0x42})});
    disk.partitions[3] = JsonValue::array(
        {MakePartition({1, 'G', u"", 4, nullptr, false, false, false, false, 63, 8, 0, 512, 0x66, false, true, 0x42})});
}

// Keeps every picker made through Make and releases it at the end of the test. A test that
// releases such a picker itself must first take it out of the list, or TearDown would release it a
// second time.
class DiskPickerTest : public ::testing::Test {
protected:
    void SetUp() override { FillPickerDisks(*disk); }
    void TearDown() override
    {
        for (CDiskPrtnWidget* p : pickers) {
            p->Release();
        }
        // The query state is shared by the whole process. It has to be back at pending once the
        // last picker is released, or the next test would start with the answer of this one.
        EXPECT_EQ(DiskQueryState().load(), DISKQUERY_PENDING);
    }
    // Makes a shown picker whose disks are already listed. An empty document stands for a new
    // task, a filled one for a task being edited. It expects the listing to succeed, so a test of
    // a failing disk list makes its picker by hand.
    CDiskPrtnWidget* Make(const CJBuilder& saved = CJBuilder())
    {
        auto* picker = new CDiskPrtnWidget(nullptr, QStringLiteral("HOST-1"), saved, QStringLiteral("Office PC"));
        pickers.push_back(picker);
        picker->resize(800, 500);
        picker->show();
        // Connected before LoadDisks, because the picker already reports its first selection while
        // loading; tests read that report without having clicked anything.
        QObject::connect(picker, &CDiskPrtnWidget::itemsIsSelect,
                         [this](bool on, const QString& name) { reports.emplace_back(on, name); });
        EXPECT_EQ(picker->LoadDisks(), 0u);
        EXPECT_EQ(DiskQueryState().load(), DISKQUERY_DONE);
        return picker;
    }
    // Finds the first row, from the top down, whose first column equals the text exactly. "(*:)"
    // therefore finds the partition without label and letter and not "System Reserved(*:)".
    static QTreeWidgetItem* Row(CDiskPrtnWidget* picker, const QString& text)
    {
        QTreeWidgetItemIterator it(picker->Tree());
        while (*it) {
            if ((*it)->text(0) == text) {
                return *it;
            }
            ++it;
        }
        ADD_FAILURE() << "no row " << text.toStdString();
        return nullptr;
    }
    // A click on the row's text.
    static void Click(CDiskPrtnWidget* picker, const QString& text)
    {
        QTreeWidgetItem* row = Row(picker, text);
        // The assertion leaves this helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_NE(row, nullptr);
        hvktest::UserClickRow(picker->Tree(), row);
    }
    EnglishCatalogue english;
    // The latest report, or false with an empty name if none came. An empty selection is reported
    // with the name "Disk Zaruvo", so a missing report cannot pass for it.
    std::pair<bool, QString> Last() const { return reports.empty() ? std::make_pair(false, QString()) : reports.back(); }

    ScopedRemoteDisk disk;
    std::vector<CDiskPrtnWidget*> pickers;
    std::vector<std::pair<bool, QString>> reports;
};

TEST(DiskPickerTexts, SizesFileSystemsAndFlags)
{
    EnglishCatalogue english;
    ASSERT_TRUE(english.Loaded());
    // The unit changes at each factor of 1024: 1023 is still in Bytes while 1024 is 1.00 KB. The
    // ULL suffixes keep the shifts in 64 bits, since 3 << 30 does not fit in an int.
    struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0.00 Bytes"},       {512, "512.00 Bytes"},      {1023, "1023.00 Bytes"},
                 {1024, "1.00 KB"},       {1536, "1.50 KB"},          {1048576, "1.00 MB"},
                 {3ULL << 30, "3.00 GB"}, {(5ULL << 40) / 2, "2.50 TB"}};
    for (const auto& s : sizes) {
        EXPECT_EQ(SizeText(s.bytes), QLatin1String(s.text));
    }
    EXPECT_EQ(FileSystemText(0), QStringLiteral("Unformatted"));
    EXPECT_EQ(FileSystemText(4), QStringLiteral("NTFS"));
    EXPECT_EQ(FileSystemText(9), QStringLiteral("UDF"));
    EXPECT_EQ(FileSystemText(10), QStringLiteral("Other"));
    // 254 has a text of its own, although its neighbour 255 and the value 10 fall back to "Other".
    EXPECT_EQ(FileSystemText(254), QStringLiteral("Unallocated"));
    EXPECT_EQ(FileSystemText(255), QStringLiteral("Other"));
    CJBuilder doc;
    JsonSetInt(doc[u"IsSystem"], 1);
    JsonSetInt(doc[u"IsActive"], 1);
    JsonSetInt(doc[u"IsPrimary"], 1);
    // Each flag word ends with a space, the last one included, so the expected texts need it too.
    EXPECT_EQ(PartitionFlagsText(doc.Root()), QStringLiteral("System Active Primary "));
    // Clearing IsPrimary does not just drop a word: the partition becomes "Logical". Volume type 8
    // adds "BitLocker" ahead of it.
    JsonSetInt(doc[u"IsPrimary"], 0);
    JsonSetInt(doc[u"u8VolumeType"], 8);
    EXPECT_EQ(PartitionFlagsText(doc.Root()), QStringLiteral("System Active BitLocker Logical "));
    // A missing partition gives no text at all, not "Logical", while its volume kind falls back to
    // "Simple".
    EXPECT_EQ(PartitionFlagsText(CJsonRef()), QString());
    EXPECT_EQ(VolumeKindText(CJsonRef()), QStringLiteral("Simple"));
}

TEST_F(DiskPickerTest, RowsAndTextsWithDynamicDisksLast)
{
    CDiskPrtnWidget* picker = Make();
    QTreeWidgetItem* root = picker->Tree()->topLevelItem(0);
    // One "System backup" row and four disks.
    ASSERT_EQ(root->childCount(), 5);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("System backup"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Disk 0  Basic MBR"));
    EXPECT_EQ(root->child(2)->text(0), QStringLiteral("Disk 1  Basic GPT Offline Read-Only"));
    EXPECT_EQ(root->child(3)->text(0), QStringLiteral("Disk 2  Dynamic"));
    EXPECT_EQ(root->child(4)->text(0), QStringLiteral("Disk 3  Dynamic"));
    EXPECT_EQ(root->child(1)->text(1), QStringLiteral("1.00 GB"));
    EXPECT_EQ(root->child(2)->text(1), QStringLiteral("1.00 KB"));
    // Basic disks have a box, dynamic ones none.
    EXPECT_TRUE(root->child(1)->data(0, Qt::CheckStateRole).isValid());
    // An item without data for the check state role is drawn without a box, so the test asks
    // whether the value is valid; checkState would return Unchecked for such an item too.
    EXPECT_FALSE(root->child(3)->data(0, Qt::CheckStateRole).isValid());
    // The unallocated element has no row.
    QTreeWidgetItem* disk0 = root->child(1);
    ASSERT_EQ(disk0->childCount(), 3);
    EXPECT_EQ(disk0->child(0)->text(0), QStringLiteral("System Reserved(*:)"));
    EXPECT_EQ(disk0->child(1)->text(0), QStringLiteral("Windows(C:)"));
    EXPECT_EQ(disk0->child(2)->text(0), QStringLiteral("(*:)"));
    EXPECT_EQ(disk0->child(0)->text(1), QStringLiteral("Simple"));
    EXPECT_EQ(disk0->child(0)->text(2), QStringLiteral("NTFS"));
    EXPECT_EQ(disk0->child(0)->text(3), QStringLiteral("System Active Primary "));
    EXPECT_EQ(disk0->child(2)->text(3), QStringLiteral("Logical "));
    // 1024 sectors less 512 used leave 512 free, and 512 * 512 bytes are 256.00 KB.
    EXPECT_EQ(disk0->child(0)->text(4), QStringLiteral("256.00 KB Free of 512.00 KB"));
    EXPECT_EQ(root->child(2)->child(0)->text(0), QStringLiteral("ABCDEFGHIJKL...(D:)"));
    EXPECT_EQ(root->child(2)->child(1)->text(2), QStringLiteral("EXFAT"));
    EXPECT_EQ(root->child(3)->child(0)->text(1), QStringLiteral("Spanned"));
    // The loading itself reports that nothing is selected, with the default name.
    EXPECT_EQ(Last(), std::make_pair(false, QStringLiteral("Disk Zaruvo")));

    // A dynamic disk's row does nothing; its partitions are checked one by one.
    Click(picker, QStringLiteral("Disk 2  Dynamic"));
    EXPECT_EQ(Last(), std::make_pair(false, QStringLiteral("Disk Zaruvo")));
    Click(picker, QStringLiteral("Span(F:)"));
    // One partition of a dynamic disk is named "Dynamic Disk", where one of a basic disk is named
    // after its letter, such as "Local Disk (C)".
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Dynamic Disk")));
}

// Follows one selection through a chain of clicks, each toggling a row. Every step starts from the
// state the previous one left, so a click added or moved changes the names expected after it.
TEST_F(DiskPickerTest, ClicksSelectAndNameTheSelection)
{
    CDiskPrtnWidget* picker = Make();
    const QString disk0 = QStringLiteral("Disk 0  Basic MBR");
    // Checking a basic disk checks its partitions; all elements: "Disk 0".
    Click(picker, disk0);
    QTreeWidgetItem* row = Row(picker, disk0);
    EXPECT_EQ(row->checkState(0), Qt::Checked);
    for (int i = 0; i < row->childCount(); ++i) {
        EXPECT_EQ(row->child(i)->checkState(0), Qt::Checked);
    }
    // Three of four elements (the unallocated one counts): partitions.
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Partitions backup")));
    Click(picker, QStringLiteral("(*:)"));
    EXPECT_EQ(row->checkState(0), Qt::PartiallyChecked);
    Click(picker, QStringLiteral("System Reserved(*:)"));
    // Windows is the one partition still checked, so the name comes from its letter.
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Local Disk (C)")));
    Click(picker, QStringLiteral("Windows(C:)"));
    EXPECT_EQ(row->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Last(), std::make_pair(false, QStringLiteral("Disk Zaruvo")));

    // Every element of disk 1: "Disk 1"; one partition without letter; two disks.
    Click(picker, QStringLiteral("Disk 1  Basic GPT Offline Read-Only"));
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Disk 1")));
    Click(picker, QStringLiteral("(*:)"));
    // Disk 1 is still checked whole and one partition of disk 0 joins it: two disks are touched,
    // and the name is in the plural.
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Disks backup")));
    Click(picker, QStringLiteral("Archive(E:)"));
    // Without E: neither disk is whole any more. D: and the unlabelled partition remain, so the
    // name falls back to partitions although two disks are still involved.
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Partitions backup")));
    Click(picker, QStringLiteral("(*:)"));
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Local Disk (D)")));

    // A click on the box itself: the tree's own toggle is taken back, the click counts once.
    QTreeWidgetItem* e = Row(picker, QStringLiteral("Archive(E:)"));
    // Qt changes the check state before it emits itemClicked. The two steps are played separately
    // here: the picker must undo the first, or its own toggle on the click would turn the box back
    // again.
    e->setCheckState(0, Qt::Checked);
    EXPECT_EQ(e->checkState(0), Qt::Unchecked);
    emit picker->Tree()->itemClicked(e, 0);
    EXPECT_EQ(e->checkState(0), Qt::Checked);
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Disk 1")));
}

// Switching the system backup on replaces the manual choice: the start partitions are checked and
// the other rows are locked. Switching it off unlocks them and leaves nothing checked.
TEST_F(DiskPickerTest, SystemBackupSelectsTheStartPartitionsAndWritesThem)
{
    CDiskPrtnWidget* picker = Make();
    Click(picker, QStringLiteral("System backup"));
    EXPECT_TRUE(picker->IsSystemZaruvo());
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("System backup")));
    EXPECT_TRUE(Row(picker, QStringLiteral("Disk 0  Basic MBR"))->isDisabled());
    EXPECT_TRUE(Row(picker, QStringLiteral("Span(F:)"))->isDisabled());
    EXPECT_EQ(Row(picker, QStringLiteral("System Reserved(*:)"))->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(picker, QStringLiteral("Windows(C:)"))->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(picker, QStringLiteral("(*:)"))->checkState(0), Qt::Unchecked);
    CJBuilder volumes;
    picker->WriteSelection(volumes);
    ASSERT_EQ(volumes.Value().size(), 2u);
    for (const JsonValue& entry : volumes.Value()) {
        // The default of false makes an entry without the key fail as well.
        EXPECT_EQ(entry.value("systembackup", false), true);
    }
    // Clicks on disabled rows do nothing.
    Click(picker, QStringLiteral("Archive(E:)"));
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("System backup")));

    Click(picker, QStringLiteral("System backup"));
    EXPECT_FALSE(picker->IsSystemZaruvo());
    EXPECT_EQ(Last(), std::make_pair(false, QStringLiteral("Disk Zaruvo")));
    EXPECT_FALSE(Row(picker, QStringLiteral("Disk 0  Basic MBR"))->isDisabled());
    EXPECT_EQ(Row(picker, QStringLiteral("Windows(C:)"))->checkState(0), Qt::Unchecked);
    CJBuilder none;
    picker->WriteSelection(none);
    // With nothing selected the document is left untouched: it stays null and does not become an
    // empty array.
    EXPECT_TRUE(none.Value().is_null());
}

TEST_F(DiskPickerTest, WrittenEntriesMatchTheGoldenArrayAndComeBack)
{
    CDiskPrtnWidget* picker = Make();
    // D: is clicked before C:, yet the golden array has C: first: entries are written in the order
    // of the tree, not of the clicks.
    Click(picker, QStringLiteral("ABCDEFGHIJKL...(D:)"));
    Click(picker, QStringLiteral("Windows(C:)"));
    CJBuilder volumes;
    picker->WriteSelection(volumes);
    // Start and total are written in sectors, exactly as the disk module reported them: 4096 and 2
    // for C:.
    const JsonValue golden = JsonValue::parse(R"([
        {"systembackup": false, "disksignature": 286335522, "diskisdynamic": false, "diskisgpt": false,
         "volumeguid": "wAECAwQFBgcICQoLDA0ODw==", "volumestart": 4096, "volumetotal": 2, "parttiontype": 7},
        {"systembackup": false, "disksignature": 858997828, "diskisdynamic": false, "diskisgpt": true,
         "volumeguid": "0NHS09TV1tfY2drb3N3e3w==", "volumestart": 34, "volumetotal": 8, "parttiontype": 7}])");
    EXPECT_EQ(volumes.Value(), golden);

    // Edited: the saved entries check their partitions again (one of them no longer
    // exists) and no "System backup" row is offered.
    CJBuilder saved;
    saved.Value() = golden;
    saved.Value().push_back(golden[0]);
    // The third entry is a copy of the one for C:, moved to sector 5000, where no partition
    // starts. It must match no row, though its signature and GUID still fit.
    saved.Value()[2]["volumestart"] = 5000;
    // The first picker is still alive and shares this list, so it is emptied to make sure that
    // Last() shows what the edited picker reported.
    reports.clear();
    CDiskPrtnWidget* edited = Make(saved);
    EXPECT_EQ(Row(edited, QStringLiteral("Windows(C:)"))->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(edited, QStringLiteral("ABCDEFGHIJKL...(D:)"))->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(edited, QStringLiteral("Disk 1  Basic GPT Offline Read-Only"))->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(edited->Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("Disk 0  Basic MBR"));
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("Partitions backup")));
    CJBuilder again;
    edited->WriteSelection(again);
    // The entry that matched no partition is not carried over: saving an edited task writes just
    // the two that were found.
    EXPECT_EQ(again.Value(), golden);

    // A saved system backup: the row checked and disabled, the disks disabled.
    CJBuilder system;
    system.Value() = golden;
    // One marked entry is enough to open the task as a system backup; the second one still says
    // false.
    system.Value()[0]["systembackup"] = true;
    CDiskPrtnWidget* systemEdit = Make(system);
    QTreeWidgetItem* systemRow = systemEdit->Tree()->topLevelItem(0)->child(0);
    EXPECT_EQ(systemRow->text(0), QStringLiteral("System backup"));
    EXPECT_EQ(systemRow->checkState(0), Qt::Checked);
    EXPECT_TRUE(systemRow->isDisabled());
    EXPECT_TRUE(Row(systemEdit, QStringLiteral("Disk 1  Basic GPT Offline Read-Only"))->isDisabled());
    EXPECT_EQ(Last(), std::make_pair(true, QStringLiteral("System backup")));
}

TEST_F(DiskPickerTest, AFailedQueryIsShownAndAFailingSecondDiskLeavesItWithoutBox)
{
    disk->failures["GetDisks"] = 0x2220001;
    std::vector<QString> boxes;
    // Set up before LoadDisks, which shows the error in a modal box and would otherwise wait for
    // someone to close it.
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        boxes.push_back(box->windowTitle());
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
    });
    // Not kept in the list of pickers, so the test has to release it itself.
    auto* failed = new CDiskPrtnWidget(nullptr, QStringLiteral("HOST-1"), CJBuilder(), QString());
    EXPECT_EQ(failed->LoadDisks(), 0x2220001u);
    EXPECT_EQ(DiskQueryState().load(), DISKQUERY_FAILED);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(failed->Tree()->topLevelItem(0)->childCount(), 0);
    failed->Release();

    // Replaces the whole table, which also lifts the GetDisks failure. The number after the colon
    // is the disk whose partition count fails.
    disk->failures = {{"GetPartitionCount:0", 0x3330001}};
    // Make still expects success: a failure at a single disk ends the questions about partitions
    // but not the listing, which returns 0.
    CDiskPrtnWidget* picker = Make();
    // Disk 2 came before the failing disk 0 in the reply; disks 1 and 3 were not asked. No
    // start partitions are known, so no "System backup" row.
    QTreeWidgetItem* root = picker->Tree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Disk 0  Basic MBR"));
    EXPECT_EQ(root->child(0)->childCount(), 0);
    // Disk 0 is basic and would normally have a box; without known partitions there is nothing it
    // could check.
    EXPECT_FALSE(root->child(0)->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(root->child(1)->childCount(), 0);
    EXPECT_EQ(root->child(2)->text(0), QStringLiteral("Disk 2  Dynamic"));
    EXPECT_EQ(root->child(2)->childCount(), 1);
}

TEST_F(DiskPickerTest, APickerThatGoesLateLeavesTheNewerQueryState)
{
    // A detached picker of a closed wizard may go after the next wizard's picker answered.
    CDiskPrtnWidget* older = Make();
    CDiskPrtnWidget* newer = Make();
    // Both pickers are released by hand below, so TearDown must not find them.
    pickers.clear();
    older->Release();
    // The state belongs to the picker that queried last. Were the older one to reset it, whoever
    // waits for the newer picker's answer would see a pending query.
    EXPECT_EQ(DiskQueryState().load(), DISKQUERY_DONE);
    newer->Release();
    EXPECT_EQ(DiskQueryState().load(), DISKQUERY_PENDING);
}

TEST_F(DiskPickerTest, AfterDetachItGoesOnceItsWorkerHasEnded)
{
    // Shared between the worker, which sets holding and waits for release, and the test's own
    // thread, hence atomic.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    disk->beforeAnswer = [&](const ScriptedRemoteDisk::Call& call) {
        if (call.op == "GetDisks") {
            holding = true;
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    };
    QWidget window;
    QPointer<CDiskPrtnWidget> picker =
        new CDiskPrtnWidget(&window, QStringLiteral("HOST-1"), CJBuilder(), QStringLiteral("Office PC"));
    COVDeleteObjThread* registry = COVDeleteObjThread::GetInstance();
    // Taken after the picker was made, so it counts the picker too; the count expected at the end
    // is one less.
    const int live = registry->Count();
    // Queued before LoadDisks, because that call blocks in an event loop of its own and the timer
    // can fire only from there. Detach waits until the worker is held inside GetDisks, so it
    // always meets a running query.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return holding.load(); }, 10000));
        picker->Detach();
    });
    picker->LoadDisks();  // returns once Detach ended its wait
    // Detach has taken the picker from its window, so the end of the window no longer deletes it.
    EXPECT_EQ(picker->parent(), nullptr);
    // A time wait: nothing may release the picker while its worker is held (only a release
    // that should not come would end the wait early).
    hvktest::ProcessFor(700);
    EXPECT_FALSE(picker.isNull()) << "its worker still runs";
    release = true;
    // The pointer turns null once the picker is deleted; events must be processed meanwhile for
    // that to happen on this thread.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return picker.isNull(); }, 10000));
    EXPECT_EQ(registry->Count(), live - 1);
    registry->Release();
    EXPECT_EQ(DiskQueryState().load(), DISKQUERY_PENDING);
    // The hook refers to local variables of this test and must be gone before they are.
    disk->beforeAnswer = nullptr;
}

}  // namespace
