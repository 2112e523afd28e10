// Folder listings of the lister over a temporary tree: pages, the end, refused paths,
// replies that did not fit, a close during a read and idle listings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "KstString.h"
#include "ListerHarness.h"
#include "RemoteDiskCodes.h"
#include "SystemFixture.h"
#include "hvkos/FileTime.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IUIRemoteDiskMgr.h"

using namespace rdtest;
using namespace remotedisk;

namespace {

// "C:\tmp\…" for a folder of this file system (C is "/").
std::u16string OnC(const std::string& local)
{
    std::u16string path = u"C:" + Utf8ToUtf16(local);
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    return path;
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteStandardFixture(m_root.Path()));
        // 250 entries: 40 folders and 210 files, one of them large and with a known time.
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(mkdir((m_tree.Path() + "/folder" + std::to_string(i)).c_str(), 0700), 0);
            m_names.insert(u"folder" + Utf8ToUtf16(std::to_string(i)));
        }
        for (int i = 0; i < 209; ++i) {
            ASSERT_TRUE(hvktest::WriteTextFile(m_tree.File("file " + std::to_string(i) + ".txt"), "x"));
            m_names.insert(u"file " + Utf8ToUtf16(std::to_string(i)) + u".txt");
        }
        const std::string large = m_tree.File("large.img");
        const int fd = open(large.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (4LL << 30) + 7), 0) << "a sparse file of 4 GiB and 7 bytes";
        const timespec times[2] = {{1600000000, 0}, {1600000000, 250000000}};
        ASSERT_EQ(futimens(fd, times), 0);
        close(fd);
        m_names.insert(u"large.img");
        // A name no Windows path can hold is left out.
        ASSERT_TRUE(hvktest::WriteTextFile(m_tree.File("back\\slash"), "x"));
    }

    JsonValue First(ListerHarness& h, uint32_t count = 100)
    {
        return h.Call(REMOTEDISK_FIND_FIRST,
                      {{"Path", JsonFromWide(OnC(m_tree.Path()))}, {"Filter", "*.*"}, {"FindNum", count}})
            .reply;
    }

    hvktest::TempFolder m_root{"hvk-rd-root-"};
    hvktest::TempFolder m_tree{"hvk-rd-tree-"};
    std::set<std::u16string> m_names;
};

}  // namespace

TEST_F(Listing, PagesOfAtMostFindNumWithTheEndOnTheLast)
{
    ListerHarness h(m_root.Path());
    const JsonValue first = First(h);
    ASSERT_EQ(first["ErrorCode"], 0) << first;
    const uint32_t handle = first["Handle"].get<uint32_t>();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(first["Path"], JsonFromWide(OnC(m_tree.Path())));
    std::vector<JsonValue> pages = {first};
    for (int i = 0; i < 2; ++i) {
        Answer next = h.Call(REMOTEDISK_FIND_NEXT,
                             {{"Path", JsonFromWide(OnC(m_tree.Path()))}, {"Handle", handle}, {"FindNum", 100}});
        EXPECT_EQ(next.result, 0u);
        pages.push_back(next.reply);
    }
    const int sizes[] = {100, 100, 50};
    const uint32_t codes[] = {0, 0, REMOTEDISK_END_OF_LISTING};
    std::set<std::u16string> seen;
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(pages[p]["FindNum"], sizes[p]) << p;
        EXPECT_EQ(pages[p]["ErrorCode"], codes[p]) << p;
        ASSERT_EQ(pages[p]["KV_FIND_DATA"].size(), static_cast<size_t>(sizes[p]));
        for (const JsonValue& e : pages[p]["KV_FIND_DATA"]) {
            const std::u16string name = JsonToWide(e["FileName"]);
            EXPECT_TRUE(seen.insert(name).second) << "twice: " << Utf16ToUtf8(name);
            EXPECT_EQ(e["IsFullPath"], true);
            EXPECT_EQ(e["FileAttributes"], name.rfind(u"folder", 0) == 0 ? 0x10 : 0x80) << Utf16ToUtf8(name);
            if (name == u"large.img") {
                EXPECT_EQ(e["FileSizeHigh"], 1);
                EXPECT_EQ(e["FileSizeLow"], 7);
                EXPECT_EQ(e["LastWriteTime"], hvkos::FileTimeFromUnix(1600000000, 250000000));
            } else if (name.rfind(u"file", 0) == 0) {
                EXPECT_EQ(e["FileSizeLow"], 1);
                EXPECT_EQ(e["FileSizeHigh"], 0);
            }
        }
    }
    EXPECT_EQ(seen, m_names);
    // The end stays the end; the close frees the listing.
    Answer after = h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}, {"FindNum", 100}});
    EXPECT_EQ(after.reply["FindNum"], 0);
    EXPECT_EQ(after.reply["ErrorCode"], REMOTEDISK_END_OF_LISTING);
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_CLOSE, {{"Handle", handle}, {"Path", JsonFromWide(OnC(m_tree.Path()))}}).result, 0u);
    EXPECT_EQ(h.lister->OpenListings(), 0u);
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}}).result, LISTER_E_NO_HANDLE);
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_CLOSE, {{"Handle", handle}}).result, LISTER_E_NO_HANDLE);

    // A folder of exactly one page carries the end on it; an empty one too.
    hvktest::TempFolder small("hvk-rd-small-");
    ASSERT_TRUE(hvktest::WriteTextFile(small.File("only"), "x"));
    Answer one = h.Call(REMOTEDISK_FIND_FIRST, {{"Path", JsonFromWide(OnC(small.Path()))}, {"FindNum", 1}});
    EXPECT_EQ(one.reply["FindNum"], 1);
    EXPECT_EQ(one.reply["ErrorCode"], REMOTEDISK_END_OF_LISTING);
    unlink(small.File("only").c_str());
    Answer none = h.Call(REMOTEDISK_FIND_FIRST, {{"Path", JsonFromWide(OnC(small.Path()))}});
    EXPECT_EQ(none.reply["FindNum"], 0);
    EXPECT_EQ(none.reply["ErrorCode"], REMOTEDISK_END_OF_LISTING);
    EXPECT_NE(none.reply["Handle"], 0);
}

TEST_F(Listing, RefusedPathsAndArguments)
{
    ListerHarness h(m_root.Path());
    struct Case {
        JsonValue request;
        RESULT64 code;
    };
    const Case cases[] = {
        {{{"Path", "C:\\..\\etc"}}, LISTER_E_BAD_PATH},
        {{{"Path", JsonFromWide(OnC(m_tree.Path()) + u"\\..\\..\\etc")}}, LISTER_E_BAD_PATH},
        {{{"Path", "C:\\.\\etc"}}, LISTER_E_BAD_PATH},
        {{{"Path", "Q:\\"}}, LISTER_E_BAD_PATH},
        {{{"Path", "\\etc"}}, LISTER_E_BAD_PATH},
        {{{"Path", JsonFromWide(OnC(m_tree.Path() + "/missing"))}}, LISTER_E_OPEN_FOLDER},
        {{{"Path", JsonFromWide(OnC(m_tree.File("file 1.txt")))}}, LISTER_E_OPEN_FOLDER},
        {JsonValue::object(), LISTER_E_BAD_ARGUMENT},
        {{{"Path", 5}}, LISTER_E_BAD_ARGUMENT},
        {{{"Path", "C:\\"}, {"Filter", "*.txt"}}, LISTER_E_BAD_ARGUMENT},
        {{{"Path", "C:\\"}, {"FindNum", 0}}, LISTER_E_BAD_ARGUMENT},
        {{{"Path", "C:\\"}, {"FindNum", -3}}, LISTER_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        Answer a = h.Call(REMOTEDISK_FIND_FIRST, c.request);
        EXPECT_EQ(a.result, c.code) << c.request;
        EXPECT_EQ(a.reply, JsonValue({{"ErrorCode", c.code}})) << c.request;
    }
    EXPECT_EQ(h.lister->OpenListings(), 0u);
    for (const JsonValue& handle : {JsonValue(0), JsonValue(-1), JsonValue(4294967296LL), JsonValue("1")}) {
        EXPECT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}}).result, LISTER_E_NO_HANDLE) << handle;
    }
    // The data partition's letter reaches its mount point; a larger FindNum is cut to 1000.
    ASSERT_TRUE(hvktest::WriteTextFile(DataMountPoint(m_root.Path()) + "/on-e.txt", "x"));
    Answer e = h.Call(REMOTEDISK_FIND_FIRST, {{"Path", "e:\\"}, {"FindNum", 5000}});
    ASSERT_EQ(e.reply["FindNum"], 1) << e.reply;
    EXPECT_EQ(e.reply["KV_FIND_DATA"][0]["FileName"], "on-e.txt");
}

// A page whose reply does not fit is not lost: the length needed comes back, and the same
// page comes again in a room of that size. A first page that does not fit opens nothing.
TEST_F(Listing, APageThatDidNotFitComesAgain)
{
    ListerHarness h(m_root.Path());
    Answer tooSmall = h.Call(REMOTEDISK_FIND_FIRST, {{"Path", JsonFromWide(OnC(m_tree.Path()))}}, 512);
    EXPECT_TRUE(IsKind(tooSmall.result, KIND_BUFFER_TOO_SMALL));
    EXPECT_GT(tooSmall.replyBytes, 512u);
    EXPECT_EQ(h.lister->OpenListings(), 0u);

    const uint32_t handle = First(h, 10)["Handle"].get<uint32_t>();
    Answer small = h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}, {"FindNum", 10}}, 64);
    ASSERT_TRUE(IsKind(small.result, KIND_BUFFER_TOO_SMALL));
    const uint32_t needed = small.replyBytes;
    Answer fits = h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}, {"FindNum", 10}}, needed);
    ASSERT_EQ(fits.result, 0u);
    EXPECT_EQ(fits.replyBytes, needed);
    Answer again = h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}, {"FindNum", 10}});
    EXPECT_NE(fits.reply["KV_FIND_DATA"], again.reply["KV_FIND_DATA"]) << "the page went out once";
    std::set<std::u16string> names;
    for (const JsonValue* page : {&fits.reply, &again.reply}) {
        for (const JsonValue& e : (*page)["KV_FIND_DATA"]) names.insert(JsonToWide(e["FileName"]));
    }
    EXPECT_EQ(names.size(), 20u);
}

// Closes while another thread reads the same listing: no crash, no entry after the close
// is read from a closed folder (the address sanitiser watches), every read answers.
TEST_F(Listing, CloseDuringReadsOfTheSameListing)
{
    ListerHarness h(m_root.Path());
    for (int round = 0; round < 20; ++round) {
        const uint32_t handle = First(h, 1)["Handle"].get<uint32_t>();
        std::atomic<bool> go{false};
        std::thread reader([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 50; ++i) {
                Answer a = h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handle}, {"FindNum", 3}});
                if (a.result != 0) {
                    EXPECT_EQ(a.result, LISTER_E_NO_HANDLE);
                    break;
                }
            }
        });
        go = true;
        EXPECT_EQ(h.Call(REMOTEDISK_FIND_CLOSE, {{"Handle", handle}}).result, 0u);
        reader.join();
    }
    EXPECT_EQ(h.lister->OpenListings(), 0u);
}

TEST_F(Listing, IdleListingsAreClosed)
{
    ListerHarness h(m_root.Path(), std::chrono::milliseconds(200));
    const uint32_t idle = First(h, 1)["Handle"].get<uint32_t>();
    EXPECT_EQ(h.lister->OpenListings(), 1u);
    EXPECT_TRUE(hvktest::WaitUntil([&] { return h.lister->OpenListings() == 0; }, 20000, 20));
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", idle}}).result, LISTER_E_NO_HANDLE);
}

// The table holds 256 listings; one more closes the one unused for longest.
TEST_F(Listing, AFullTableMakesRoomByTheLeastRecentlyUsed)
{
    ListerHarness h(m_root.Path());
    std::vector<uint32_t> handles;
    for (size_t i = 0; i < CFolderListings::kMaxListings; ++i) {
        handles.push_back(First(h, 1)["Handle"].get<uint32_t>());
    }
    EXPECT_EQ(std::set<uint32_t>(handles.begin(), handles.end()).size(), handles.size());
    ASSERT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handles[0]}, {"FindNum", 1}}).result, 0u);
    const uint32_t extra = First(h, 1)["Handle"].get<uint32_t>();
    EXPECT_EQ(h.lister->OpenListings(), CFolderListings::kMaxListings);
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handles[1]}}).result, LISTER_E_NO_HANDLE) << "least recent";
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", handles[0]}}).result, 0u);
    EXPECT_EQ(h.Call(REMOTEDISK_FIND_NEXT, {{"Handle", extra}}).result, 0u);
}

// Names as the computer holds them: bytes that are not UTF-8 still give names of their own
// that lead back to the same file; entries come sorted; links to folders are not followed,
// so a listing never loops.
TEST_F(Listing, NamesRoundTripSortedAndFolderLinksNotFollowed)
{
    hvktest::TempFolder odd("hvk-rd-odd-");
    for (const char* name : {"ok.txt", "B.txt", "a.txt", "bad\xff.txt", "bad\xfe.txt"}) {
        ASSERT_TRUE(hvktest::WriteTextFile(odd.File(name), "xy"));
    }
    ASSERT_EQ(mkdir(odd.File("dir\xc3(").c_str(), 0700), 0);
    ASSERT_TRUE(hvktest::WriteTextFile(odd.File("dir\xc3(") + "/inner.txt", "x"));
    // Valid UTF-8 for a character that stands for an escaped byte: it cannot be told apart.
    ASSERT_TRUE(hvktest::WriteTextFile(odd.File("amb\xef\x9e\x80"), "x"));
    for (const auto& [target, link] : std::vector<std::pair<const char*, const char*>>{
             {".", "self"}, {"..", "up"}, {"ok.txt", "file-link"}, {"loop-b", "loop-a"}, {"loop-a", "loop-b"}}) {
        ASSERT_EQ(symlink(target, odd.File(link).c_str()), 0) << link;
    }
    ListerHarness h(m_root.Path());
    const JsonValue page =
        h.Call(REMOTEDISK_FIND_FIRST, {{"Path", JsonFromWide(OnC(odd.Path()))}, {"FindNum", 100}}).reply;
    ASSERT_EQ(page["ErrorCode"], REMOTEDISK_END_OF_LISTING) << page;
    std::vector<std::u16string> names;
    for (const JsonValue& e : page["KV_FIND_DATA"]) {
        names.push_back(JsonToWide(e["FileName"]));
        if (names.back() == u"file-link") {
            EXPECT_EQ(e["FileAttributes"], 0x80);
            EXPECT_EQ(e["FileSizeLow"], 2);
        }
    }
    // Each stray byte b stands as U+F780 + (b & 0x7f): 0xfe as U+F7FE, 0xc3 as U+F7C3.
    const std::vector<std::u16string> expected = {u"a.txt",      u"B.txt",     u"bad\uF7FE.txt", u"bad\uF7FF.txt",
                                                  u"dir\uF7C3(", u"file-link", u"ok.txt"};
    EXPECT_EQ(names, expected);

    // The folder whose name is not UTF-8 opens under the name it was listed with.
    const std::u16string inner = OnC(odd.Path()) + u"\\dir\uF7C3(";
    const JsonValue opened = h.Call(REMOTEDISK_FIND_FIRST, {{"Path", JsonFromWide(inner)}, {"FindNum", 10}}).reply;
    ASSERT_EQ(opened["ErrorCode"], REMOTEDISK_END_OF_LISTING) << opened;
    ASSERT_EQ(opened["KV_FIND_DATA"].size(), 1u);
    EXPECT_EQ(JsonToWide(opened["KV_FIND_DATA"][0]["FileName"]), u"inner.txt");
}
