// The remote file source against a scripted remote disk module: the answers it gives the
// tree, the requests it sends, its wait for the disk picker and its stops; and the codecs
// of the module's replies.
#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <thread>

#include "DiskQueryState.h"
#include "FileTreeSource.h"
#include "SourceCodecs.h"
#include "SourceCodes.h"
#include "SourceTestSupport.h"
#include "UIPublic.h"
#include "hvkos/FileTime.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Waiting.h"

using namespace srctest;

namespace {

constexpr NodeIndex kIndex = 77;

// Set once a computer's listing has begun: the source shows its wait (on the listing's
// thread) before it waits for the disk picker.
class ListingStarted {
public:
    // Build this before the listing is started: a signal sent before the connection exists is
    // lost, and Wait would then run to its limit.
    explicit ListingStarted(CFileTreeSource* source)
    {
        // Direct: the listing's thread sets the flag; the connection ends with this object.
        QObject::connect(
            source, &CFileTreeSource::Sig_ShowBaffleWidget, &m_context,
            [this](bool show) {
                // Only a shown wait counts. The later hiding does not clear the flag, so a Wait
                // that begins late still succeeds.
                if (show) {
                    m_started = true;
                }
            },
            Qt::DirectConnection);
    }
    bool Wait() const { return hvktest::WaitUntil([this] { return m_started.load(); }, 30000, 5); }

private:
    QObject m_context;
    // Atomic because the listing's thread writes it while another thread polls it in Wait.
    std::atomic<bool> m_started{false};
};

// Leaves the making of the source to Make, so that a test can first fill the tables and choose
// whether the source prepares the disks itself. Drive goes through Computer, and both empty the
// recorder, so a test's next Take or Nodes holds just the answers of its own request. The requests
// they cause stay recorded in the disk.
class FileTreeSourceTest : public ::testing::Test {
protected:
    void SetUp() override { FillStandardDisks(*disk); }
    void TearDown() override
    {
        // Null when the test never called Make or has released the source itself. The recorder is
        // a member and so still exists during the release.
        if (source) {
            source->Release();
        }
        // The type source is set through a static call and would outlive the fixture, so one
        // test's lambda must not reach the next test.
        CUIPublic::SetFileTypeSource(nullptr);
    }
    // Overwrites the pointer without releasing an earlier source, so a test that calls it again
    // releases the old one first.
    void Make(bool prepare)
    {
        source = new CFileTreeSource(QStringLiteral("HOST-1"), QStringLiteral("Office PC"), prepare);
        recorder = std::make_unique<AnswerRecorder>(source);
    }
    // The computer node's id.
    int Computer()
    {
        source->OnGetData(kFileSourceRootId, 0, nullptr);
        // The answers are a start marker, the node and an end marker, so the node is at 1. With
        // at, a missing node throws instead of reading past the end.
        return recorder->Take().at(1).node.id;
    }
    // The drives, listed under the computer node; the id of the named one.
    int Drive(const QString& name)
    {
        const int computer = Computer();
        // Starts at -1 so that a result the source never writes fails the check for 0.
        int result = -1;
        source->OnGetData(computer, kIndex, &result);
        EXPECT_EQ(result, 0);
        for (const Answer& a : recorder->Take()) {
            if (a.hasNode && a.node.name == name) {
                return a.node.id;
            }
        }
        // The ASSERT macros need a function returning void, so the failure is only noted here and
        // the caller goes on with an id of -1.
        ADD_FAILURE() << "no drive " << name.toStdString();
        return -1;
    }

    // As the first of the members it is destroyed last, after the recorder.
    ScopedRemoteDisk disk;
    CFileTreeSource* source = nullptr;
    std::unique_ptr<AnswerRecorder> recorder;
};

TEST_F(FileTreeSourceTest, TheRootRequestGivesTheComputerNodeWithoutARequest)
{
    Make(true);
    // An arbitrary value: finding it unchanged below shows that the root request does not write
    // the result at all.
    int result = 12345;
    source->OnGetData(kFileSourceRootId, 3, &result);
    const std::vector<Answer> answers = recorder->Take();
    ASSERT_EQ(answers.size(), 3u);
    // The frame of a whole listing: first = -2 opens it, and first = -1 with second = 0 closes it.
    // The other tests count these two markers in their sizes.
    EXPECT_EQ(answers[0].first, -2);
    EXPECT_FALSE(answers[0].hasNode);
    ASSERT_TRUE(answers[1].hasNode);
    EXPECT_EQ(answers[1].node.kind, QNODE_COMPUTER);
    EXPECT_EQ(answers[1].node.top, 1);
    EXPECT_EQ(answers[1].node.name, QStringLiteral("HOST-1"));
    EXPECT_EQ(answers[1].node.displayText, QStringLiteral("Office PC"));
    EXPECT_TRUE(answers[1].node.data.isEmpty());
    EXPECT_EQ(answers[2].first, -1);
    EXPECT_EQ(answers[2].second, 0);
    for (const Answer& a : answers) {
        EXPECT_EQ(a.index, 3u);
    }
    EXPECT_EQ(result, 12345);
    // Even with prepare set, the disks are not refreshed until the computer node itself is listed.
    EXPECT_TRUE(disk->Calls().empty());
    // A node id never given out answers nothing.
    source->OnGetData(99, 3, &result);
    EXPECT_EQ(recorder->Size(), 0u);
    EXPECT_EQ(result, 12345);
}

TEST_F(FileTreeSourceTest, DrivesAreSortedWithTheirLabelsAndSizes)
{
    Make(true);
    const int computer = Computer();
    int result = -1;
    source->OnGetData(computer, kIndex, &result);
    EXPECT_EQ(result, 0);
    const std::vector<Answer> answers = recorder->Take();
    // Three drives between the two markers.
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers.front().first, -2);
    EXPECT_EQ(answers.back().first, -1);
    const QNode& c = answers[1].node;
    const QNode& d = answers[2].node;
    const QNode& e = answers[3].node;
    // The label stands before the letter in brackets; E: has no label text and shows the brackets
    // alone.
    EXPECT_EQ(c.displayText, QStringLiteral("System(C:)"));
    EXPECT_EQ(d.displayText, QStringLiteral("Data(D:)"));
    EXPECT_EQ(e.displayText, QStringLiteral("(E:)"));
    EXPECT_EQ(c.name, QStringLiteral("C:"));
    EXPECT_EQ(c.data.value(kQNodePathKey).toString(), QStringLiteral("C:"));
    EXPECT_EQ(c.kind, QNODE_DRIVE);
    EXPECT_EQ(c.typeText, QStringLiteral("Volume"));
    // Sizes are bytes, sectors times the partition's own sector size: 2048 * 512 = 1048576. E:
    // reaches the same size with 256 sectors of 4096, which a fixed 512 would turn into 131072.
    EXPECT_EQ(c.size, 2048 * 512);
    EXPECT_EQ(c.free, 1024 * 512);
    EXPECT_EQ(e.size, 256 * 4096);
    // The requests: prepare, count, disks, then each disk's partitions.
    std::vector<std::string> ops;
    for (const ScriptedRemoteDisk::Call& call : disk->Calls()) {
        ops.push_back(call.op);
        EXPECT_EQ(call.request.value("HostId", std::string()), "HOST-1");
    }
    // The order matters: the count must come before GetDisks, which sends it on as DiskCount.
    // GetPartitionCount is not asked; GetPartitions asks for 100 entries instead.
    EXPECT_EQ(ops, (std::vector<std::string>{"RefreshDisks", "GetDiskCount", "GetDisks", "GetPartitions",
                                             "GetPartitions"}));
    const std::vector<ScriptedRemoteDisk::Call> calls = disk->Calls();
    EXPECT_EQ(calls[2].request.value("DiskCount", 0), 2);
    EXPECT_EQ(calls[2].request.value("GetSnapshotStatus", false), true);
    // The call at 3 is for disk 0 and the one at 4 for disk 1. The default of -1 makes a missing
    // field fail.
    EXPECT_EQ(calls[4].request.value("DiskIndex", -1), 1);
    EXPECT_EQ(calls[4].request.value("PartitionNum", 0), 100);
}

TEST_F(FileTreeSourceTest, APickerQueryThatEndsAfterAWhileSparesTheRefresh)
{
    // Without prepare the source relies on the picker's query: a finished one spares the refresh,
    // a failed one makes the source refresh itself. With prepare it refreshes even though the
    // query stays pending.
    struct Case {
        bool prepare;
        int32_t pickerResult;
        int refreshes;
    } cases[] = {{false, DISKQUERY_DONE, 0}, {false, DISKQUERY_FAILED, 1}, {true, DISKQUERY_PENDING, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pickerResult);
        // A new module for each case, so that the count of refreshes starts at zero.
        ScopedRemoteDisk fresh;
        FillStandardDisks(*fresh);
        auto* s = new CFileTreeSource(QStringLiteral("HOST-1"), QStringLiteral("PC"), c.prepare);
        AnswerRecorder answers(s);
        s->OnGetData(kFileSourceRootId, 0, nullptr);
        const int computer = answers.Take().at(1).node.id;
        const ListingStarted started(s);
        // OnGetData returns only when the listing has ended, so the picker's part has to run on a
        // thread of its own.
        std::thread picker([&] {
            // The query ends a while after the listing has begun to wait for it.
            EXPECT_TRUE(started.Wait());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            DiskQueryState() = c.pickerResult;
        });
        int result = -1;
        s->OnGetData(computer, kIndex, &result);
        // Joined before the end of the round, because the thread uses started and c by reference.
        picker.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fresh->Count("RefreshDisks"), c.refreshes);
        EXPECT_EQ(answers.Nodes().size(), 3u);
        s->Release();
    }
}

TEST_F(FileTreeSourceTest, TheWaitForThePickerEndsOnAStopAndAfterItsBound)
{
    // Without prepare, so that the listing depends on the picker, whose query nobody ends in this
    // test.
    Make(false);
    const int computer = Computer();
    // After its bound: the answer fails with its code and no request went out.
    source->SetDiskWaitBound(300);
    int result = 0;
    source->OnGetData(computer, kIndex, &result);
    EXPECT_EQ(result, static_cast<int>(FILESOURCE_E_DISK_WAIT));
    std::vector<Answer> answers = recorder->Take();
    // The start marker, then a closing marker that carries the error code, -1 and the id of the
    // node asked for.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].first, static_cast<int>(FILESOURCE_E_DISK_WAIT));
    EXPECT_EQ(answers[1].second, -1);
    EXPECT_EQ(answers[1].id, computer);
    EXPECT_TRUE(disk->Calls().empty());

    // A stop while it waits: the stopped marker, at once.
    source->SetDiskWaitBound(600000);
    const ListingStarted started(source);
    std::thread tree([&] { source->OnGetData(computer, kIndex, &result); });
    // A stop before the listing began would be forgotten by it (a new listing clears it).
    EXPECT_TRUE(started.Wait());
    source->CloseFind(computer, true);
    // The plain int result is written on the other thread, so it may be read only after the join.
    tree.join();
    answers = recorder->Take();
    ASSERT_EQ(answers.size(), 2u);
    // The stopped marker is 0 and -1, unlike the complete one (-1 and 0) and the failed one (the
    // code and -1).
    EXPECT_EQ(answers[1].first, 0);
    EXPECT_EQ(answers[1].second, -1);
    // It still held the wait's error code from the first half, so the stopped listing has written
    // the 0 itself.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(disk->Calls().empty());
}

TEST_F(FileTreeSourceTest, AFailedDiskRequestGivesTheFailedMarker)
{
    const RESULT64 failure = 0x7700001;
    disk->failures["GetDisks"] = failure;
    Make(true);
    const int computer = Computer();
    int result = 0;
    source->OnGetData(computer, kIndex, &result);
    EXPECT_EQ(result, 0x7700001);
    const std::vector<Answer> answers = recorder->Take();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].first, 0x7700001);
    EXPECT_EQ(answers[1].second, -1);
    EXPECT_EQ(answers[1].id, computer);
    // Without the list of disks there is nothing to ask partitions for.
    EXPECT_EQ(disk->Count("GetPartitions"), 0);

    // A failing partition request only ends the walk: the drives so far and "complete".
    disk->failures.clear();
    // The key names disk 0 only. The scripted disk hands out its table along with the failure
    // code, so the two drives come from that very reply; disk 1 with the third drive is not asked
    // any more.
    disk->failures["GetPartitions:0"] = failure;
    source->OnGetData(computer, kIndex, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recorder->Nodes().size(), 2u);
    EXPECT_EQ(disk->Count("GetPartitions"), 1);
}

// One page of entries with full paths, numbered from first so that names stay unique across pages:
// Page("C:", 100, 50, true) gives C:\dir100 to C:\dir149.
std::vector<JsonValue> Page(const std::string& folder, int first, int count, bool folders)
{
    std::vector<JsonValue> page;
    for (int i = first; i < first + count; ++i) {
        page.push_back(FindEntry(folder + "\\" + (folders ? "dir" : "file") + std::to_string(i), folders, 10));
    }
    return page;
}

TEST_F(FileTreeSourceTest, AFolderIsListedPageByPageAndClosedOnce)
{
    disk->folders["C:"] = {Page("C:", 0, 100, false), Page("C:", 100, 50, true)};
    // The two dot entries make the first page 102 long, but must not become nodes.
    disk->folders["C:"][0].push_back(FindEntry(".", true));
    disk->folders["C:"][0].push_back(FindEntry("..", true));
    Make(true);
    const int drive = Drive(QStringLiteral("C:"));
    disk->Calls();
    int result = -1;
    source->OnGetData(drive, kIndex, &result);
    EXPECT_EQ(result, 0);
    const std::vector<Answer> answers = recorder->Take();
    // 100 files, 50 folders and the two markers; the dot entries are left out.
    ASSERT_EQ(answers.size(), 152u);
    EXPECT_EQ(answers.front().first, -2);
    EXPECT_EQ(answers.back().first, -1);
    EXPECT_EQ(answers[1].node.data.value(kQNodePathKey).toString(), QStringLiteral("C:\\file0"));
    EXPECT_EQ(answers[1].node.kind, QNODE_FILE);
    // Index 0 is the start marker and 1 to 100 are the files, so 101 is the first entry of the
    // second page.
    EXPECT_EQ(answers[101].node.kind, QNODE_FOLDER);
    EXPECT_EQ(answers[101].node.typeText, QStringLiteral("Folder"));
    EXPECT_EQ(disk->Count("FindFirst"), 1);
    // The second page already carries the end code, so no further request is needed to find the
    // end.
    EXPECT_EQ(disk->Count("FindNext"), 1);
    EXPECT_EQ(disk->Count("FindClose"), 1);
    const std::vector<ScriptedRemoteDisk::Call> calls = disk->Calls();
    // The last three calls are FindFirst, FindNext and FindClose.
    const JsonValue& first = calls[calls.size() - 3].request;
    EXPECT_EQ(first.value("Path", std::string()), "C:");
    EXPECT_EQ(first.value("Filter", std::string()), "*.*");
    EXPECT_EQ(first.value("FindNum", 0), 100);
    // The two defaults differ, so a handle missing from both requests does not pass as equal.
    EXPECT_EQ(calls.back().request.value("Handle", 0), calls[calls.size() - 2].request.value("Handle", -1));

    // Asked again: new nodes with new ids.
    source->OnGetData(drive, kIndex, &result);
    const std::vector<QNode> again = recorder->Nodes();
    ASSERT_EQ(again.size(), 150u);
    // The node at 150 is the last of the first listing; ids go on rising and are not reused.
    EXPECT_GT(again.front().id, answers[150].node.id);
}

TEST_F(FileTreeSourceTest, EntriesGetTheirNamesPathsTypesAndTimes)
{
    // Matches lower case only, so Report.TXT gets a type only if the source lowers the extension
    // before it asks.
    CUIPublic::SetFileTypeSource([](const QString& name) {
        return name.endsWith(QLatin1String(".txt")) ? QStringLiteral("Plain text") : QString();
    });
    const uint64_t written = hvkos::FileTimeFromUnix(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)).toSecsSinceEpoch());
    // The size needs both 32-bit halves: FindEntry sends 7 as the low and 5 as the high one.
    disk->folders["C:\\a"] = {{FindEntry("C:\\a\\b.txt", false, (5ULL << 32) + 7, written),
                               FindEntry("Report.TXT", false, 1, 0, true), FindEntry("D:\\x\\y.bin", false, 1, 0, false),
                               FindEntry("sub", true)}};
    // The bare name "a" has to become C:\a, the key of the other table; with a wrong path the
    // second listing would come back empty.
    disk->folders["C:"] = {{FindEntry("a", true)}};
    Make(true);
    const int drive = Drive(QStringLiteral("C:"));
    source->OnGetData(drive, kIndex, nullptr);
    const int folder = recorder->Nodes().at(0).id;
    // Nodes leaves the answers in the recorder, so they are taken out before the next listing.
    recorder->Take();
    source->OnGetData(folder, kIndex, nullptr);
    const std::vector<QNode> nodes = recorder->Nodes();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].name, QStringLiteral("b.txt"));
    EXPECT_EQ(nodes[0].data.value(kQNodePathKey).toString(), QStringLiteral("C:\\a\\b.txt"));
    EXPECT_EQ(nodes[0].size, static_cast<qint64>((5ULL << 32) + 7));
    EXPECT_EQ(nodes[0].typeText, QStringLiteral("Plain text"));
    EXPECT_EQ(nodes[0].modified, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(nodes[1].typeText, QStringLiteral("Plain text")) << "the extension is lower-cased";
    // A last write time of 0 gives an invalid time rather than a date in 1601.
    EXPECT_FALSE(nodes[1].modified.isValid());
    // A name that brings its own drive is not put behind C:\a, and without the full path flag the
    // whole text stays the name.
    EXPECT_EQ(nodes[2].data.value(kQNodePathKey).toString(), QStringLiteral("D:\\x\\y.bin"));
    EXPECT_EQ(nodes[2].name, QStringLiteral("D:\\x\\y.bin"));
    EXPECT_EQ(nodes[3].kind, QNODE_FOLDER);
}

TEST_F(FileTreeSourceTest, The5001stFolderOrFileEndsTheListingAndSaysSo)
{
    // Entries of one sort in a folder, 100 a page; the listing stops after the 5000th and its
    // result tells the tree that the list was cut. A folder of exactly 5000 is whole.
    struct Case {
        int entries;
        bool folders;
        int findNext;
        int result;
    };
    const int cut = static_cast<int>(FILESOURCE_S_LISTING_CUT);
    // FindFirst brings 100 entries and 49 FindNext calls the other 4900. Exactly 5000 therefore
    // ends with 49, as the 50th page carries the end code; with more, the 50th FindNext brings the
    // 5001st entry, which shows that the list is cut.
    for (const Case& c : {Case{5100, true, 50, cut}, Case{5001, false, 50, cut}, Case{5000, true, 49, 0},
                          Case{5000, false, 49, 0}}) {
        SCOPED_TRACE(std::to_string(c.entries) + (c.folders ? " folders" : " files"));
        std::vector<std::vector<JsonValue>> pages;
        for (int first = 0; first < c.entries; first += 100) {
            // The last page may be short: for 5001 entries it starts at 5000 and holds min(100, 1)
            // = 1.
            pages.push_back(Page("C:", first, std::min(100, c.entries - first), c.folders));
        }
        disk->folders["C:"] = pages;
        Make(true);
        const int drive = Drive(QStringLiteral("C:"));
        // The disk lives through all the cases, so the counts are compared as differences.
        const int findNext = disk->Count("FindNext");
        const int findClose = disk->Count("FindClose");
        int result = -1;
        source->OnGetData(drive, kIndex, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(recorder->Nodes().size(), 5000u);
        // A cut list closes with the same marker as a whole one; only the result tells them apart.
        EXPECT_EQ(recorder->Take().back().first, -1);
        EXPECT_EQ(disk->Count("FindNext") - findNext, c.findNext);
        EXPECT_EQ(disk->Count("FindClose") - findClose, 1);
        source->Release();
        // Cleared so that TearDown does not release the last source a second time.
        source = nullptr;
    }
}

TEST_F(FileTreeSourceTest, AStopDuringFindNextEndsStoppedWithOneFindClose)
{
    disk->folders["C:"] = {Page("C:", 0, 100, false), Page("C:", 100, 100, false), Page("C:", 200, 10, false)};
    Make(true);
    const int drive = Drive(QStringLiteral("C:"));
    std::atomic<bool> inFindNext{false};
    std::atomic<bool> release{false};
    // Runs on the listing's thread and holds FindNext only, so the FindClose sent by the stop
    // passes through.
    disk->beforeAnswer = [&](const ScriptedRemoteDisk::Call& call) {
        if (call.op == "FindNext") {
            inFindNext = true;
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    };
    int result = -1;
    std::thread tree([&] { source->OnGetData(drive, kIndex, &result); });
    // The stop must come while the request is under way; one sent before the listing began would
    // be forgotten.
    while (!inFindNext) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    source->CloseFind(drive, true);
    // Checked while FindNext is still held, so the close must come from CloseFind itself and not
    // from the listing's thread.
    EXPECT_EQ(disk->Count("FindClose"), 1) << "the stop closes the remote listing at once";
    release = true;
    tree.join();
    // The hook refers to locals of this test, while the disk outlives them until the fixture ends.
    disk->beforeAnswer = nullptr;
    const std::vector<Answer> answers = recorder->Take();
    EXPECT_EQ(answers.back().first, 0);
    EXPECT_EQ(answers.back().second, -1);
    // The start marker, the 100 files of the first page and the stopped marker. The held page
    // still arrives with its entries, but they are dropped.
    EXPECT_EQ(answers.size(), 102u);
    EXPECT_EQ(disk->Count("FindNext"), 1);
    // The listing's thread must not close the handle again after the stop has done so.
    EXPECT_EQ(disk->Count("FindClose"), 1);
    // The stop flag is cleared afterwards: the next request lists in full.
    source->OnGetData(drive, kIndex, &result);
    // 100 + 100 + 10 entries.
    EXPECT_EQ(recorder->Nodes().size(), 210u);
}

TEST_F(FileTreeSourceTest, APathLongerThan259IsNotSent)
{
    const std::string longName(260, 'x');
    disk->folders["C:"] = {{FindEntry(longName, true)}};
    Make(true);
    const int drive = Drive(QStringLiteral("C:"));
    source->OnGetData(drive, kIndex, nullptr);
    const int folder = recorder->Nodes().at(0).id;
    recorder->Take();
    // Listing the drives and C: has already sent requests, so only the growth counts.
    const int before = static_cast<int>(disk->Calls().size());
    int result = 0;
    source->OnGetData(folder, kIndex, &result);
    EXPECT_EQ(result, static_cast<int>(FILESOURCE_E_PATH_TOO_LONG));
    EXPECT_EQ(static_cast<int>(disk->Calls().size()), before);
    const std::vector<Answer> answers = recorder->Take();
    ASSERT_EQ(answers.size(), 2u);
    // The marker's first value is the one that ends a whole list; the result carries the error.
    EXPECT_EQ(answers[1].first, -1);
}

TEST(SourceCodecs, Base64DecodeWide)
{
    // Padding may be missing: the last "RA" of "QUJDRA" holds 12 bits, which give one byte, 'D',
    // and 4 bits that are dropped. In "*-[]" the characters stand for 62, 63, 62, 63, the same
    // values as "+/+/".
    struct Case {
        std::u16string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"", {}},
        {u"QQ==", {'A'}},
        {u"QUI=", {'A', 'B'}},
        {u"QUJD", {'A', 'B', 'C'}},
        {u"QUJDRA", {'A', 'B', 'C', 'D'}},
        {u"QUJDR", {'A', 'B', 'C'}},            // a last single character gives nothing
        {u"QU\r\nJD", {'A', 'B', 'C'}},         // line breaks are skipped
        {u"QQ==QUJD", {'A'}},                   // the first "=" ends the text
        {u"+/+/", {0xfb, 0xff, 0xbf}},
        {u"*-[]", {0xfb, 0xff, 0xbf}},          // the other alphabets of 62 and 63
        {u"\x0151\x0251==", {'A'}},             // only the low byte of a unit counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64DecodeWide(c.text.data(), c.text.size()), c.bytes);
    }
    CJBuilder doc;
    JsonSetString(doc[u"v"], u"QUJD");
    uint8_t buffer[3] = {};
    // The size goes in as the buffer's room and comes back as the length needed: 2 is too small
    // for the 3 bytes, so the call fails, reports 3 and leaves the buffer untouched.
    uint32_t size = 2;
    EXPECT_FALSE(JsonGetBase64Bytes(doc[u"v"], buffer, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buffer[0], 0);
    size = 3;
    EXPECT_TRUE(JsonGetBase64Bytes(doc[u"v"], buffer, &size));
    EXPECT_EQ(buffer[2], 'C');
    JsonSetInt(doc[u"n"], 5);
    // A number is not Base64 text and is refused.
    EXPECT_FALSE(JsonGetBase64Bytes(doc[u"n"], buffer, &size));

    const uint8_t guid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    EXPECT_EQ(Base64EncodeW(guid, 16), u"AAECAwQFBgcICQoLDA0O/w==");
    EXPECT_EQ(Base64EncodeW(guid, 0), u"");
    std::vector<uint8_t> sixty(61, 0);
    const std::u16string wrapped = Base64EncodeW(sixty.data(), 61);
    // 61 bytes are 20 groups of three and one byte over: 80 characters, a line break, then one
    // padded group of 4. No break follows the last line.
    EXPECT_EQ(wrapped.size(), 80u + 2u + 4u);
    EXPECT_EQ(wrapped.substr(80, 2), u"\r\n");
    EXPECT_EQ(Base64DecodeWide(wrapped.data(), wrapped.size()), sixty);
}

TEST(SourceCodecs, ToDateTimeAndTheEndOfListing)
{
    // The harness runs in UTC: local time is the FILETIME's own.
    struct Case {
        // FILETIME counts 100 ns steps, so 9999999 is one step short of a second and is cut off.
        // The Unix epoch itself, like 0, counts as no time; one second later is the first valid
        // case here.
        uint64_t fileTime;
        QDateTime expected;
    } cases[] = {
        {hvkos::FileTimeFromUnix(86400 * 365), QDateTime(QDate(1971, 1, 1), QTime(0, 0, 0))},
        {hvkos::FileTimeFromUnix(1700000000) + 9999999, QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20))},
        {hvkos::kFileTimeUnixEpoch + 10000000, QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1))},
        {hvkos::kFileTimeUnixEpoch, QDateTime()},
        {0, QDateTime()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToDateTime(c.fileTime), c.expected) << c.fileTime;
        // Validity is compared on its own, so the invalid cases do not rest on how equality treats
        // invalid times.
        EXPECT_EQ(ToDateTime(c.fileTime).isValid(), c.expected.isValid());
    }
    EXPECT_TRUE(IsEndOfListing(static_cast<int32_t>(REMOTEDISK_END_OF_LISTING)));
    // The low bits may vary: the upper half must be 0x0265 and bit 0x8000 must be set. 0x02668075
    // has the bit but another upper half.
    EXPECT_TRUE(IsEndOfListing(0x02658001));
    EXPECT_FALSE(IsEndOfListing(0x02650075)) << "bit 0x8000 missing";
    EXPECT_FALSE(IsEndOfListing(0x02668075));
    EXPECT_FALSE(IsEndOfListing(0));
}

}  // namespace
