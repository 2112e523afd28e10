// The file module: Windows open semantics on the handle table, the remote service's gate
// and path rules, its robustness against malformed requests, and the remote object's
// round trip through a centre that hands each request to the service.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "FileWire.h"
#include "HandleTable.h"
#include "LocalFileOP.h"
#include "RemoteFileOP.h"
#include "RemoteFileServer.h"
#include "hvkos/DataFolder.h"
#include "hvkos/SystemError.h"
#include "hvktest/Environment.h"
#include "hvktest/TextFiles.h"

using namespace hvkdiskio;
namespace fs = std::filesystem;

namespace {

// Must not be 0, which ConnectionClosed ignores.
constexpr uint64_t kConsole = 0xC0;

// Holds one data root for the whole run, so the tests share a product folder and see each other's
// files. They keep apart by using sub folders and names of their own, and by emptying the staging
// folder. GoogleTest owns the registered object and deletes it.
class DataRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_root = std::make_unique<hvktest::DataRoot>("hvk-diskio-"); }
    void TearDown() override { m_root.reset(); }
    static std::string Product() { return hvkos::ProductDataFolder(); }

private:
    std::unique_ptr<hvktest::DataRoot> m_root;
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

// On POSIX a backslash is an ordinary character to fs::path, so paths spelled the Windows way
// reach the code under test unchanged.
std::u16string U16(const std::string& text)
{
    return fs::path(text).u16string();
}

// Empties the staging folder: what earlier cases made there counts against its bound
// (FIO_STAGING_MAX_ENTRIES).
void EmptyStaging()
{
    // With an error code the iterator does not throw when the staging folder is missing; it equals
    // the end, and the loop does nothing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(DataRootEnvironment::Product() + "/Staging", error)) {
        fs::remove_all(entry.path(), error);
    }
}

// A request to the service and its reply: the result, the last error and what follows it.
struct Answer {
    RESULT64 result = 0;
    // Stays 0 when the reply is too short to hold a head, so a 0 alone does not prove that the
    // service reported success.
    int32_t lastError = 0;
    std::string rest;
};

// The default capacity is the head plus the largest chunk a read may ask for, so a test meets the
// room checks only when it passes a smaller one.
Answer Ask(CRemoteFileServer& server, uint64_t connection, uint32_t type, const std::string& request,
           uint32_t capacity = 4 + kFileWireChunk)
{
    // The two spare bytes keep the buffer from being empty. A capacity of 0 is thus tested as a
    // count of 0 with a real pointer, not as a missing buffer.
    std::vector<char> reply(capacity + 2, '\0');
    uint32_t bytes = capacity;
    Answer a;
    a.result = server.OnCall(connection, FIO_MODULE, type, reinterpret_cast<const char16_t*>(request.data()),
                             static_cast<uint32_t>(request.size()), reinterpret_cast<char16_t*>(reply.data()), &bytes);
    // A request refused before the reply is written leaves bytes at capacity. The reader then
    // finds the zeroed buffer: lastError is 0, rest is all zeros, and only result means anything.
    WireReader in(reply.data(), std::min(bytes, capacity));
    if (in.I32(a.lastError)) {
        a.rest.assign(reinterpret_cast<const char*>(in.Rest()), in.Left());
    }
    return a;
}

// The order has to match what Serve decodes for FIO_MSG_OPEN: three 32-bit fields, then the path,
// which takes the rest of the request and so has no length.
std::string OpenRequest(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition)
{
    std::string r;
    PutU32(r, access);
    PutU32(r, share);
    PutU32(r, disposition);
    PutText(r, U16(path));
    return r;
}

// This is a whole close request, and the beginning of a read, write or seek request, to which the
// caller appends the remaining fields.
std::string HandleRequest(int64_t handle)
{
    std::string r;
    PutU64(r, static_cast<uint64_t>(handle));
    return r;
}

// Gives FIO_INVALID_HANDLE when fewer than 8 bytes follow the head. After a refusal by the login
// gate it would give 0 instead, from the zeroed buffer, so result has to be looked at as well.
int64_t HandleOf(const Answer& a)
{
    WireReader in(a.rest.data(), a.rest.size());
    int64_t handle = FIO_INVALID_HANDLE;
    in.I64(handle);
    return handle;
}

// ---- local files --------------------------------------------------------------------------

TEST(DiskIOLocal, DispositionsAndShareModesFollowWindows)
{
    const std::string folder = DataRootEnvironment::Product() + "/local";
    fs::create_directories(folder);
    const uint32_t R = FIO_GENERIC_READ, W = FIO_GENERIC_WRITE, SR = FIO_SHARE_READ, SW = FIO_SHARE_WRITE;
    struct Open {
        uint32_t access, share, disposition;
    };
    // Sharing is checked both ways: the holder must share the access the newcomer wants, and the
    // newcomer must share the access the holder has. After a first open with {W, SR}, a second
    // with {R, SR} fails because it does not share writing, while {R, SR | SW} succeeds. The first
    // handle stays open during the second open.
    const struct {
        const char* what;
        bool exists;
        Open first;  // disposition 0: no first open
        Open second;
        int expectedError;  // 0: the second open succeeds
    } cases[] = {
        {"open-existing of a missing file", false, {0, 0, 0}, {R, SR, FIO_OPEN_EXISTING}, ENOENT},
        {"create-new of an existing file", true, {0, 0, 0}, {W, SR, FIO_CREATE_NEW}, EEXIST},
        {"create-always makes it", false, {0, 0, 0}, {W, SR, FIO_CREATE_ALWAYS}, 0},
        {"two readers sharing reading", true, {R, SR, FIO_OPEN_EXISTING}, {R, SR, FIO_OPEN_EXISTING}, 0},
        {"a second writer", true, {W, SR, FIO_CREATE_ALWAYS}, {W, SR | SW, FIO_OPEN_EXISTING}, 32},
        {"a reader beside a writer that shares reading", true, {W, SR, FIO_CREATE_ALWAYS}, {R, SR | SW, 3}, 0},
        {"a reader that does not share the writer's writing", true, {W, SR, 2}, {R, SR, FIO_OPEN_EXISTING}, 32},
        {"a writer beside a reader that does not share writing", true, {R, SR, 3}, {W, SR, FIO_OPEN_ALWAYS}, 32},
        {"a writer beside a reader sharing both", true, {R, SR | SW, 3}, {W, SR, FIO_OPEN_EXISTING}, 0},
        {"a writer that does not share the reader's reading", true, {R, SR | SW, 3}, {W, SW, 3}, 32},
        {"both share both", true, {R | W, SR | SW, 3}, {R | W, SR | SW, FIO_OPEN_EXISTING}, 0},
        {"nothing shared", true, {R, 0, 3}, {R, SR, FIO_OPEN_EXISTING}, 32},
        {"an unknown disposition", true, {0, 0, 0}, {R, SR, 9}, EINVAL},
        {"no access", true, {0, 0, 0}, {0, SR, FIO_OPEN_EXISTING}, EINVAL},
    };
    CLocalFileOP files;
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets a file of its own, so neither content nor an open handle carries over to
        // the next.
        const std::string path = folder + "/case" + std::to_string(n++);
        if (c.exists) {
            hvktest::WriteTextFile(path, "content");
        }
        int64_t first = FIO_INVALID_HANDLE;
        if (c.first.disposition != 0) {
            first = files.Open(U16(path).c_str(), c.first.access, c.first.share, c.first.disposition);
            ASSERT_NE(first, FIO_INVALID_HANDLE) << c.what;
        }
        const int64_t second = files.Open(U16(path).c_str(), c.second.access, c.second.share, c.second.disposition);
        if (c.expectedError == 0) {
            EXPECT_NE(second, FIO_INVALID_HANDLE) << c.what;
            EXPECT_GT(second, 0) << c.what;
            files.Close(second);
        } else {
            EXPECT_EQ(second, FIO_INVALID_HANDLE) << c.what;
            // Read before the first handle is closed, as that call may set the last error anew.
            EXPECT_EQ(hvkos::LastSystemError(), c.expectedError) << c.what;
        }
        if (first != FIO_INVALID_HANDLE) {
            files.Close(first);
        }
    }
    // A refused create-always leaves the content alone; once the holder closes it empties.
    const std::string path = folder + "/kept";
    hvktest::WriteTextFile(path, "kept");
    // The holder shares reading only, so the open for writing that follows has to be refused. The
    // refusal must come before the file is emptied, or the content would be lost although the open
    // failed.
    const int64_t holder = files.Open(U16(path).c_str(), R, SR, FIO_OPEN_EXISTING);
    EXPECT_EQ(files.Open(U16(path).c_str(), W, SR, FIO_CREATE_ALWAYS), FIO_INVALID_HANDLE);
    EXPECT_EQ(hvktest::ReadTextFile(path), "kept");
    files.Close(holder);
    const int64_t writer = files.Open(U16(path).c_str(), W, SR, FIO_CREATE_ALWAYS);
    EXPECT_NE(writer, FIO_INVALID_HANDLE);
    EXPECT_EQ(hvktest::ReadTextFile(path), "");
    files.Close(writer);
}

TEST(DiskIOLocal, ReadWriteSeekAndBackslashes)
{
    CLocalFileOP files;
    const std::string folder = DataRootEnvironment::Product() + "/rw";
    std::u16string windowsPath = U16(folder + "\\sub\\data.bin");
    // Neither rw nor sub exists yet, so one call has to make both levels, and the separator at the
    // end must not disturb it.
    ASSERT_EQ(files.CreateFolder(U16(folder + "\\sub\\").c_str()), 0u);
    ASSERT_EQ(files.CreateFolder(U16(folder + "/sub").c_str()), 0u) << "an existing folder is success";
    const int64_t h = files.Open(windowsPath.c_str(), FIO_GENERIC_READ | FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS);
    ASSERT_NE(h, FIO_INVALID_HANDLE);
    // Shows that backslashes were taken as separators; otherwise there would be one file with
    // backslashes in its name.
    EXPECT_TRUE(fs::exists(folder + "/sub/data.bin"));
    uint32_t done = 0;
    EXPECT_EQ(files.Write(h, "0123456789", 10, &done), 0u);
    EXPECT_EQ(done, 10u);
    int64_t at = -1;
    EXPECT_EQ(files.Seek(h, 0, &at, FIO_SEEK_END), 0u);
    EXPECT_EQ(at, 10);
    // 2 from the beginning and 3 more from there give position 5, so the read below starts at the
    // digit 5 and returns the last five bytes.
    EXPECT_EQ(files.Seek(h, 2, &at, FIO_SEEK_BEGIN), 0u);
    EXPECT_EQ(files.Seek(h, 3, &at, FIO_SEEK_CURRENT), 0u);
    EXPECT_EQ(at, 5);
    char buffer[16] = {};
    // The buffer has room for 16 bytes but only 5 are left: a short read is a success, and done
    // tells the length.
    EXPECT_EQ(files.Read(h, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(std::string(buffer, done), "56789");
    EXPECT_EQ(files.Read(h, buffer, sizeof buffer, &done), 0u);
    EXPECT_EQ(done, 0u) << "0 bytes at the end";
    // The origin is none of the three used above and has to be refused.
    EXPECT_NE(files.Seek(h, 0, &at, 7), 0u);
    EXPECT_EQ(files.Close(h), 0u);
    // Once closed, the handle must stay unusable: a second close and a read both fail.
    EXPECT_NE(files.Close(h), 0u);
    EXPECT_NE(files.Read(h, buffer, 1, &done), 0u);

    char16_t text[FIO_MAX_PATH];
    ASSERT_EQ(files.GetSpecialFolder(text, FIO_FOLDER_COMMON_APPDATA, true), 0u);
    EXPECT_EQ(std::u16string(text), U16(hvkos::CommonDataRoot()));
    // A folder number that is not served must give an error instead of some path.
    EXPECT_NE(files.GetSpecialFolder(text, 26, true), 0u);
    ASSERT_EQ(files.GetStagingFolder(text), 0u);
    // The text ends in a slash, so a caller can append a file name directly. The folder must also
    // exist after the call.
    EXPECT_EQ(std::u16string(text), U16(DataRootEnvironment::Product() + "/Staging/"));
    EXPECT_TRUE(fs::is_directory(DataRootEnvironment::Product() + "/Staging"));
}

// ---- the remote service -----------------------------------------------------------------

TEST(DiskIORemote, WithoutTheLoginMarkNothingIsDone)
{
    // This gate refuses every connection. With a null centre the server registers for no events
    // and needs nothing else around it.
    CRemoteFileServer server(nullptr, [](uint64_t) { return false; });
    CLocalFileOP files;
    const std::string product = DataRootEnvironment::Product();
    const std::string held = product + "/gate-held";
    // Opened locally, but in the same process-wide table the server works on. The requests below
    // thus name a handle that really exists, and only the gate keeps them from it.
    const int64_t h = files.Open(U16(held).c_str(), FIO_GENERIC_READ | FIO_GENERIC_WRITE, FIO_SHARE_READ,
                                 FIO_CREATE_ALWAYS);
    ASSERT_NE(h, FIO_INVALID_HANDLE);
    uint32_t done = 0;
    files.Write(h, "held", 4, &done);

    std::string seek = HandleRequest(h);
    PutU64(seek, 0);
    PutU32(seek, FIO_SEEK_BEGIN);
    std::string read = HandleRequest(h);
    PutU32(read, 4);
    std::string special;
    PutU32(special, FIO_FOLDER_COMMON_APPDATA);
    PutU32(special, 1);
    std::string folder;
    PutText(folder, U16(product + "/gate-folder"));
    // One request for each type that Serve handles, all of them well formed, so that the missing
    // login is the only possible reason for a refusal. A new type needs a row here.
    const struct {
        uint32_t type;
        std::string request;
    } cases[] = {
        {FIO_MSG_OPEN, OpenRequest(product + "/gate-new", FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS)},
        {FIO_MSG_READ, read},
        {FIO_MSG_WRITE, HandleRequest(h) + "overwritten"},
        {FIO_MSG_SEEK, seek},
        {FIO_MSG_CLOSE, HandleRequest(h)},
        {FIO_MSG_SPECIAL_FOLDER, special},
        {FIO_MSG_CREATE_FOLDER, folder},
        {FIO_MSG_STAGING_FOLDER, std::string()},
    };
    for (const auto& c : cases) {
        // The value is spelled out, so the test also fails when the number behind
        // DISKIO_E_NOT_LOGGED_IN changes.
        EXPECT_EQ(Ask(server, kConsole, c.type, c.request).result, 0x200005u) << c.type;
    }
    // The result alone does not show that nothing happened, so the effects are looked for too: no
    // new file or folder, the old content, and a handle that the close request did not close.
    EXPECT_FALSE(fs::exists(product + "/gate-new"));
    EXPECT_FALSE(fs::exists(product + "/gate-folder"));
    EXPECT_EQ(hvktest::ReadTextFile(held), "held");
    EXPECT_EQ(files.Close(h), 0u) << "the handle is still open";
}

TEST(DiskIORemote, OpensOnlyBelowTheProductFolderAndNeverTheServicesOwnFiles)
{
    EmptyStaging();
    CRemoteFileServer server(nullptr, [](uint64_t) { return true; });
    const std::string product = DataRootEnvironment::Product();
    const std::string outside = hvktest::MakeTempFolder("hvk-diskio-outside-");
    fs::create_directories(product + "/paths/sub");
    hvktest::WriteTextFile(product + "/paths/sub/existing", "e");
    hvktest::WriteTextFile(outside + "/target", "outside");
    // The first two links lead out of the product folder, the third stays inside. It must be
    // refused as well, because links are not followed wherever they point.
    fs::create_directory_symlink(outside, product + "/paths/out");
    fs::create_symlink(outside + "/target", product + "/paths/link");
    fs::create_symlink(product + "/paths/sub/existing", product + "/paths/inner-link");
    // Exists, so that its refusal below comes from the rule and not from a missing file.
    hvktest::WriteTextFile(product + "/HVK.DB", "db");

    fs::create_directories(product + "/Staging");
    // Made in advance, so that a planted file would really appear there if the rule let it
    // through.
    fs::create_directories(product + "/KVSetup");
    constexpr uint32_t R = FIO_GENERIC_READ, W = FIO_GENERIC_WRITE, RW = R | W;
    // The rows run in order, and the second depends on the first: FIO_TRUNCATE_EXISTING needs the
    // Staging/new that the row before it creates. The rows with "/staging/planted" and
    // "/paths/lastusedscheme.scheme" show that the staging name is matched with its case and that
    // the scheme file is allowed only directly below the product folder.
    const struct {
        std::string path;
        uint32_t access;
        uint32_t disposition;
        bool allowed;
    } cases[] = {
        // Writes go only where a console's uploads go, and to the last-used scheme.
        {product + "/Staging/new", RW, FIO_CREATE_ALWAYS, true},
        {product + "/Staging/new", W, FIO_TRUNCATE_EXISTING, true},
        {product + "/lastusedscheme.scheme", RW, FIO_OPEN_ALWAYS, true},
        {product + "/paths/new", RW, FIO_CREATE_ALWAYS, false},
        {product + "/paths/sub/existing", W, FIO_OPEN_EXISTING, false},
        {product + "/paths/sub/existing", RW, FIO_TRUNCATE_EXISTING, false},
        {product + "/paths/made-by-open-always", R, FIO_OPEN_ALWAYS, false},
        {product + "/KVSetup/planted.bin", RW, FIO_CREATE_ALWAYS, false},
        {product + "/planted.sh", W, FIO_CREATE_NEW, false},
        {product + "/identity.key.new", RW, FIO_CREATE_ALWAYS, false},
        {product + "/Staging", RW, FIO_OPEN_ALWAYS, false},
        {product + "/staging/planted", RW, FIO_CREATE_ALWAYS, false},
        {product + "/paths/lastusedscheme.scheme", RW, FIO_CREATE_ALWAYS, false},
        // Reads anywhere below the product folder but the service's own files.
        {product + "\\paths\\sub\\existing", R, FIO_OPEN_EXISTING, true},
        {product + "/paths/./sub//existing", R, FIO_OPEN_EXISTING, true},
        {product + "/paths/../x", RW, FIO_CREATE_ALWAYS, false},
        {product + "/../HVK/paths/new2", RW, FIO_CREATE_ALWAYS, false},
        {product + "\\..\\escape", RW, FIO_CREATE_ALWAYS, false},
        {product + "/paths/out/target", R, FIO_OPEN_EXISTING, false},
        {product + "/paths/out/made", RW, FIO_CREATE_ALWAYS, false},
        {product + "/paths/link", R, FIO_OPEN_EXISTING, false},
        {product + "/paths/inner-link", R, FIO_OPEN_EXISTING, false},
        {product + "/HVK.DB", R, FIO_OPEN_EXISTING, false},
        {product + "/hvk.db-journal", RW, FIO_CREATE_ALWAYS, false},
        {product + "/netwire.ini", RW, FIO_CREATE_ALWAYS, false},
        {product + "/identity.key", R, FIO_OPEN_EXISTING, false},
        {product + "/accounts", R, FIO_OPEN_EXISTING, false},
        {product + "/Logs/hvk-service.1.log", R, FIO_OPEN_EXISTING, false},
        {product, R, FIO_OPEN_EXISTING, false},
        {outside + "/target", R, FIO_OPEN_EXISTING, false},
        {"paths/new", RW, FIO_CREATE_ALWAYS, false},
    };
    for (const auto& c : cases) {
        const Answer a = Ask(server, kConsole, FIO_MSG_OPEN, OpenRequest(c.path, c.access, 0, c.disposition));
        // A refused path is no failed request: the result is 0 in all rows, and the refusal shows
        // in the handle and the last error.
        EXPECT_EQ(a.result, 0u) << c.path;
        const int64_t handle = HandleOf(a);
        if (c.allowed) {
            EXPECT_NE(handle, FIO_INVALID_HANDLE) << c.path;
            // Closed at once, because these opens share nothing and the next row may open the same
            // file.
            Ask(server, kConsole, FIO_MSG_CLOSE, HandleRequest(handle));
        } else {
            EXPECT_EQ(handle, FIO_INVALID_HANDLE) << c.path;
            // The error is the same for a file that exists, such as HVK.DB, and for one this test
            // never makes, such as identity.key.
            EXPECT_EQ(a.lastError, EACCES) << c.path;
        }
    }
    // An open could report a refusal and still have left a file behind, so the names are checked
    // on disk too.
    for (const char* planted : {"/paths/new", "/paths/made-by-open-always", "/KVSetup/planted.bin", "/planted.sh",
                                "/identity.key.new", "/staging", "/paths/lastusedscheme.scheme"}) {
        EXPECT_FALSE(fs::exists(product + planted)) << planted;
    }
    EXPECT_EQ(hvktest::ReadTextFile(product + "/paths/sub/existing"), "e");
    EXPECT_FALSE(fs::exists(outside + "/made"));
    EXPECT_EQ(hvktest::ReadTextFile(outside + "/target"), "outside");
    EXPECT_FALSE(fs::exists(product + "/x"));
    EXPECT_FALSE(fs::exists(product + "/../escape"));

    std::string folder;
    PutText(folder, U16(product + "/../made-folder"));
    // Unlike an open, a refused folder request fails in its result.
    EXPECT_EQ(Ask(server, kConsole, FIO_MSG_CREATE_FOLDER, folder).result, 0x240005u);
    // PutText appends, so without this the next request would hold both paths.
    folder.clear();
    // Below the product folder, where reading is allowed, but outside the staging folder, where no
    // folder may be made.
    PutText(folder, U16(product + "/paths/made-folder"));
    EXPECT_EQ(Ask(server, kConsole, FIO_MSG_CREATE_FOLDER, folder).result, 0x240005u);
    EXPECT_FALSE(fs::exists(product + "/paths/made-folder"));
    folder.clear();
    PutText(folder, U16(product + "/Staging/made-folder"));
    EXPECT_EQ(Ask(server, kConsole, FIO_MSG_CREATE_FOLDER, folder).result, 0u);
    EXPECT_TRUE(fs::is_directory(product + "/Staging/made-folder"));
    hvktest::RemoveFolder(outside);
}

TEST(DiskIORemote, AConsolesHandlesCloseWithItsConnection)
{
    EmptyStaging();
    CRemoteFileServer server(nullptr, [](uint64_t) { return true; });
    const std::string product = DataRootEnvironment::Product();
    // Two connections open one file each, so that closing the first also shows that the handle of
    // the second survives.
    const int64_t mine = HandleOf(
        Ask(server, 0xA1, FIO_MSG_OPEN, OpenRequest(product + "/Staging/conn-a", FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS)));
    const int64_t other = HandleOf(
        Ask(server, 0xA2, FIO_MSG_OPEN, OpenRequest(product + "/Staging/conn-b", FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS)));
    ASSERT_NE(mine, FIO_INVALID_HANDLE);
    ASSERT_NE(other, FIO_INVALID_HANDLE);
    // Without a centre there are no events, so the test calls what the callback would call.
    server.ConnectionClosed(0xA1);
    EXPECT_FALSE(HandleTable::Instance().Find(mine));
    EXPECT_TRUE(HandleTable::Instance().Find(other));
    // Still closing properly through the service shows that the second handle is usable and not
    // merely listed in the table.
    EXPECT_EQ(Ask(server, 0xA2, FIO_MSG_CLOSE, HandleRequest(other)).result, 0u);
}

TEST(DiskIORemote, TenThousandMalformedRequestsLeaveTheServiceServing)
{
    EmptyStaging();
    CRemoteFileServer server(nullptr, [](uint64_t) { return true; });
    const std::string product = DataRootEnvironment::Product();
    // The seeds work below this folder, so an undamaged open can succeed and the run also covers
    // the paths behind the checks.
    fs::create_directories(product + "/Staging/fuzz");
    const uint64_t fuzzer = 0xF022;
    const int64_t handle = HandleOf(Ask(server, fuzzer, FIO_MSG_OPEN,
                                        OpenRequest(product + "/Staging/fuzz/target", FIO_GENERIC_READ | FIO_GENERIC_WRITE,
                                                    FIO_SHARE_READ | FIO_SHARE_WRITE, FIO_CREATE_ALWAYS)));
    ASSERT_NE(handle, FIO_INVALID_HANDLE);
    std::string seek = HandleRequest(handle);
    PutU64(seek, 3);
    PutU32(seek, FIO_SEEK_BEGIN);
    std::string read = HandleRequest(handle);
    PutU32(read, 64);
    std::string special;
    PutU32(special, FIO_FOLDER_COMMON_APPDATA);
    PutU32(special, 0);
    std::string folder;
    PutText(folder, U16(product + "/Staging/fuzz/folder"));
    // Valid requests, one of each type, which the loop damages; starting from valid ones lets many
    // get past the length checks. The close names handle ^ 1, so that the unchanged seed does not
    // close the handle which the read, write and seek seeds use.
    const std::vector<std::pair<uint32_t, std::string>> seeds = {
        {FIO_MSG_OPEN, OpenRequest(product + "/Staging/fuzz/file", FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS)},
        {FIO_MSG_READ, read},
        {FIO_MSG_WRITE, HandleRequest(handle) + "payload"},
        {FIO_MSG_SEEK, seek},
        {FIO_MSG_CLOSE, HandleRequest(handle ^ 1)},
        {FIO_MSG_SPECIAL_FOLDER, special},
        {FIO_MSG_CREATE_FOLDER, folder},
        {FIO_MSG_STAGING_FOLDER, std::string()},
    };
    // The same seed gives the same sequence of numbers, so a failing run can be repeated.
    std::mt19937 random(20240613);
    for (int i = 0; i < 10000; ++i) {
        const auto& seed = seeds[random() % seeds.size()];
        std::string request = seed.second;
        const int mutations = static_cast<int>(random() % 4);
        // Changes 0 to 3 bytes. An empty request, as for the staging folder, is left out because
        // the modulo would divide by zero.
        for (int m = 0; m < mutations && !request.empty(); ++m) {
            request[random() % request.size()] = static_cast<char>(random() & 0xff);
        }
        if (random() % 3 == 0) {
            // The + 1 lets the full length be drawn as well and keeps the modulo defined for an
            // empty request.
            request.resize(random() % (request.size() + 1));
        }
        if (random() % 5 == 0) {
            // Adds 0 to 8 bytes, which aims at the checks for bytes left over after the last
            // field.
            request.append(random() % 9, static_cast<char>(random() & 0xff));
        }
        // About one request in eight gets a type from 0 to 11 drawn at random, so a payload can
        // meet the decoder of another type.
        const uint32_t type = random() % 8 == 0 ? static_cast<uint32_t>(random() % 12) : seed.first;
        // A quarter of the requests offer only 0 to 15 bytes for the reply. That covers replies
        // without room for the head, and those with a head but too little room for the payload.
        const uint32_t capacity = random() % 4 == 0 ? static_cast<uint32_t>(random() % 16) : 4096;
        // The answer is not judged, since many damaged requests are still valid; what counts is
        // that the service gets through all of them.
        Ask(server, fuzzer, type, request, capacity);
    }
    // Whatever the requests opened goes with the connection; the service still serves.
    server.ConnectionClosed(fuzzer);
    // The run may have left many entries in the staging folder. They would count against its bound
    // and could make the open below fail for that reason alone.
    EmptyStaging();
    fs::create_directories(product + "/Staging/fuzz");
    const int64_t again = HandleOf(Ask(server, kConsole, FIO_MSG_OPEN,
                                       OpenRequest(product + "/Staging/fuzz/after", FIO_GENERIC_READ | FIO_GENERIC_WRITE, 0,
                                                   FIO_CREATE_ALWAYS)));
    ASSERT_NE(again, FIO_INVALID_HANDLE);
    EXPECT_EQ(Ask(server, kConsole, FIO_MSG_WRITE, HandleRequest(again) + "alive").result, 0u);
    EXPECT_EQ(Ask(server, kConsole, FIO_MSG_CLOSE, HandleRequest(again)).result, 0u);
    // Read from disk after the close, so the service did not just answer but really wrote.
    EXPECT_EQ(hvktest::ReadTextFile(product + "/Staging/fuzz/after"), "alive");
}

// ---- the remote object ------------------------------------------------------------------

// A centre that hands every request straight to the service, as from one console connection.
class ForwardingCentre : public IMsgCenterImp {
public:
    // The pointer is borrowed without a reference, so the server must live longer than this
    // object.
    explicit ForwardingCentre(CRemoteFileServer* server) : m_server(server) {}
    // These are stubs: apart from reference counting, the remote object uses nothing of the centre
    // but SendSyncMsg.
    RESULT64 GetDefaultConnection(uint64_t*) override { return 0; }
    RESULT64 GetDefaultPeer(NETHOSTID*) override { return 0; }
    RESULT64 GetLocalHostId(NETHOSTID*) override { return 0; }
    RESULT64 CheckConnection(uint64_t, const NETHOSTID*) override { return 0; }
    RESULT64 GetPeerConnection(NETHOSTID, uint64_t*) override { return 0; }
    RESULT64 QueryIPByConn(uint64_t, char16_t*) override { return 0; }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack*) override { return 0; }
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack*) override { return 0; }
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*, uint32_t) override
    {
        // Not 0, so that a request sent by this route would show up as a failure.
        return 1;
    }
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID*, const NETHOSTID*, const void* data,
                         uint32_t bytes, void* reply, uint32_t* replyBytes, uint32_t) override
    {
        // Counted so that a test can tell into how many requests one operation was split.
        ++calls;
        // The handler runs on the caller's own thread, so the reply is complete when this returns;
        // host ids and time-out play no part.
        return m_server->OnCall(kConsole, module, type, static_cast<const char16_t*>(data), bytes,
                                static_cast<char16_t*>(reply), replyBytes);
    }
    RESULT64 PostMsg(uint32_t, uint32_t, const NETHOSTID*, const NETHOSTID*, const void*, uint32_t) override
    {
        return 0;
    }
    RESULT64 Stop() override { return 0; }
    int calls = 0;

private:
    CRemoteFileServer* m_server;
};

TEST(DiskIORemote, TheRemoteObjectCarriesEveryOperationAndItsLastError)
{
    EmptyStaging();
    // The three objects are counted by reference and made with new; the Release calls at the end
    // give them up.
    auto* server = new CRemoteFileServer(nullptr, [](uint64_t) { return true; });
    auto* centre = new ForwardingCentre(server);
    auto* files = new CRemoteFileOP(centre);
    const std::string product = DataRootEnvironment::Product();

    char16_t text[FIO_MAX_PATH];
    ASSERT_EQ(files->GetSpecialFolder(text, FIO_FOLDER_COMMON_APPDATA, true), 0u);
    EXPECT_EQ(std::u16string(text), U16(hvkos::CommonDataRoot()));
    ASSERT_EQ(files->GetStagingFolder(text), 0u);
    EXPECT_EQ(std::u16string(text), U16(product + "/Staging/"));
    // Two levels in one request, spelled with backslashes, so the conversion of separators is
    // tested on the service's side as well.
    ASSERT_EQ(files->CreateFolder(U16(product + "\\Staging\\remote\\deep").c_str()), 0u);

    const std::string path = product + "/Staging/remote/deep/big.bin";
    const int64_t h = files->Open(U16(path).c_str(), FIO_GENERIC_READ | FIO_GENERIC_WRITE, FIO_SHARE_READ,
                                  FIO_CREATE_ALWAYS);
    ASSERT_NE(h, FIO_INVALID_HANDLE);
    // Larger than one request carries: the object splits it.
    std::string data(2 * kFileWireChunk + 12345, '\0');
    std::mt19937 random(7);
    // Random content makes a lost, doubled or swapped chunk show up when the data is compared.
    for (char& c : data) c = static_cast<char>(random() & 0xff);
    uint32_t done = 0;
    // The folder calls and the open above were counted too.
    centre->calls = 0;
    EXPECT_EQ(files->Write(h, data.data(), static_cast<uint32_t>(data.size()), &done), 0u);
    EXPECT_EQ(done, data.size());
    // Two full chunks and a last request of 12345 bytes.
    EXPECT_EQ(centre->calls, 3);
    int64_t at = -1;
    EXPECT_EQ(files->Seek(h, 0, &at, FIO_SEEK_END), 0u);
    // The end position proves that the chunks were written one after the other and not over each
    // other.
    EXPECT_EQ(at, static_cast<int64_t>(data.size()));
    EXPECT_EQ(files->Seek(h, 0, &at, FIO_SEEK_BEGIN), 0u);
    // 100 bytes more than the file holds, so the last request asks for more than is left; its
    // short reply ends the loop, with the true length in done.
    std::string back(data.size() + 100, '\0');
    EXPECT_EQ(files->Read(h, &back[0], static_cast<uint32_t>(back.size()), &done), 0u);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(back.substr(0, done), data);
    // At the end of the file a read succeeds with 0 bytes, remotely as well as locally.
    EXPECT_EQ(files->Read(h, &back[0], 10, &done), 0u);
    EXPECT_EQ(done, 0u);

    // A second writer: the share refusal's last error reaches the caller's thread.
    EXPECT_EQ(files->Open(U16(path).c_str(), FIO_GENERIC_WRITE, FIO_SHARE_READ, FIO_OPEN_EXISTING),
              FIO_INVALID_HANDLE);
    EXPECT_EQ(hvkos::LastSystemError(), FIO_ERROR_SHARING_VIOLATION);
    // The path leaves the product folder, so the refusal comes from the path rules and not from
    // sharing; its error replaces the one before.
    EXPECT_EQ(files->Open(U16(product + "/../x").c_str(), FIO_GENERIC_WRITE, 0, FIO_CREATE_ALWAYS),
              FIO_INVALID_HANDLE);
    EXPECT_EQ(hvkos::LastSystemError(), EACCES);
    EXPECT_EQ(files->Close(h), 0u);
    // The failure of a second close has to come back through the centre as a result.
    EXPECT_NE(files->Close(h), 0u);

    // The order matters: the remote object still releases its reference to the centre, and the
    // centre points to the server without holding it, so the server goes last.
    files->Release();
    centre->Release();
    server->Release();
}

}  // namespace
