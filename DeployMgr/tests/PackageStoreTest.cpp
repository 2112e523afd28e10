// The package store against a real "HVK.DB" in the test's data folder: uploads through the
// handlers and the file service, the rows, the files of the setup folder and the purge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "DeployTestSupport.h"
#include "ModuleBinding.h"
#include "hvktest/TextFiles.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IHvkDB.h"

using namespace deploytest;
namespace fs = std::filesystem;

namespace {

// The connection the handler calls come from. It passes the login gate because SetUp marks it.
constexpr uint64_t kConsole = 0x6101;

std::string Bytes(size_t n, uint32_t seed)
{
    // A generator with a fixed seed gives the same bytes in every run, and different seeds let a
    // test tell which upload's content ended up in the store.
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(random() & 0xff);
    }
    return out;
}

std::string Staging()
{
    // Where the part file of an open upload lies until its end stores or drops it.
    return DeployEnvironment::Root() + "/Orvane/HVK/Staging/";
}

// Runs the real store without a scheduler thread. The database and the setup folder outlive a
// single test, so SetUp clears both before the server starts. Packages go in as a console sends
// them: UPLOAD_BEGIN gives a handle, the file service writes through it, and UPLOAD_END finishes
// or drops the upload.
struct PackageStore : ::testing::Test {
    ScriptedCentre* centre = new ScriptedCentre();
    std::unique_ptr<TestServer> server;
    COvAutoPtr<IFileOP> files;
    COvAutoPtr<IHvkDB> db;

    void SetUp() override
    {
        db.Attach(static_cast<IHvkDB*>(LoadImp("HVKDB.dll", "GetImp")));
        ASSERT_TRUE(db);
        // The rows go before the server's Init, whose purge compares the setup folder with this
        // table.
        ASSERT_EQ(db->Exec(u"delete from UploadProgress", false), 0u);
        // The folder is removed by hand because the purge at Init deletes nothing while the table
        // is empty, so files of an earlier test would stay.
        fs::remove_all(DeployEnvironment::SetupFolder());
        files.Attach(static_cast<IFileOP*>(LoadImp("DiskIO.dll", "GetLocalFIOImp")));
        ASSERT_TRUE(files);
        Restart();
        SetConsoleLogin(kConsole, true);
    }
    void TearDown() override
    {
        // The server was given the centre at Init, so it goes first and the test's reference to
        // the centre last.
        server.reset();
        // The login mark is kept outside the server object, so it is taken back here and does not
        // reach the next test.
        SetConsoleLogin(kConsole, false);
        centre->Release();
    }
    void Restart()
    {
        // The old server has to be gone before the new one is built. Assigning alone would
        // construct the second while the first still lives, which is not what a restart of the
        // service looks like.
        server.reset();
        server = std::make_unique<TestServer>(std::make_shared<TestClock>(), false);
        ASSERT_EQ(server->Init(centre), 0u);
    }
    RESULT64 Call(uint32_t type, const JsonValue& request, JsonValue& reply)
    {
        return CallHandler(server.get(), kConsole, type, request, reply);
    }
    int64_t Begin(int code, const std::string& version, const std::string& name)
    {
        JsonValue reply;
        // EXPECT is used because ASSERT cannot leave a function that returns a value; a missing
        // handle comes back as FIO_INVALID_HANDLE.
        EXPECT_EQ(Call(UPLOAD_BEGIN, {{"KVVersion", code}, {"Version", version}, {"FileName", name}}, reply), 0u);
        return reply.value("filehandle", FIO_INVALID_HANDLE);
    }
    void Write(int64_t handle, const std::string& bytes)
    {
        uint32_t written = 0;
        // The bytes do not pass through the server: the handle from its reply is used directly
        // with the file service loaded by the test.
        EXPECT_EQ(files->Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written), 0u);
        EXPECT_EQ(written, bytes.size());
    }
    // With finish true the package is stored and the reply carries its Time; with false the part
    // file is dropped and the store keeps what it had.
    RESULT64 End(int code, const std::string& version, const std::string& name, bool finish, JsonValue& reply)
    {
        return Call(UPLOAD_END, {{"KVVersion", code}, {"Version", version}, {"FileName", name}, {"finish", finish}},
                    reply);
    }
    std::string Upload(int code, const std::string& version, const std::string& name, const std::string& bytes)
    {
        // Returns the Time of the reply, which tests compare with the one in the stored row.
        Write(Begin(code, version, name), bytes);
        JsonValue reply;
        EXPECT_EQ(End(code, version, name, true, reply), 0u);
        return reply.value("Time", std::string());
    }
    static std::string Stored(const std::string& name)
    {
        return hvktest::ReadTextFile(DeployEnvironment::SetupFolder() + name);
    }
    static bool Exists(const std::string& path) { return fs::exists(path); }
    JsonValue Row(int code)
    {
        JsonValue reply;
        // The result is not checked here; the callers compare the fields they expect.
        Call(GET_UPLOAD, {{"KVVersion", code}}, reply);
        return reply;
    }
};

TEST_F(PackageStore, TheSameFileNameIsReplacedAndKept)
{
    const std::string first = Bytes(5000, 1);
    const std::string second = Bytes(7000, 2);
    const std::string time = Upload(1, "3.1", "client.pkg", first);
    EXPECT_EQ(Stored("client.pkg"), first);
    EXPECT_FALSE(Exists(Staging() + "client.pkg")) << "the part file goes once the package is stored";
    JsonValue row = Row(1);
    EXPECT_EQ(row["FileName"], "client.pkg");
    EXPECT_EQ(row["Time"], time);

    // The old and the new file share one path, so removing the replaced package by its name would
    // delete the new content. The different length and seed show that the second upload really
    // replaced the first.
    Upload(1, "3.1", "client.pkg", second);
    EXPECT_EQ(Stored("client.pkg"), second);
}

TEST_F(PackageStore, ANewNameDeletesTheOldFileAfterTheRowIsSaved)
{
    Upload(1, "3.1", "old.pkg", Bytes(100, 3));
    // A package of the same version under another code; it must survive when code 1 changes its
    // file name.
    Upload(2, "3.1", "other.pkg", Bytes(100, 4));
    Upload(1, "3.1", "new.pkg", Bytes(100, 5));
    EXPECT_FALSE(Exists(DeployEnvironment::SetupFolder() + "old.pkg"));
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "new.pkg"));
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "other.pkg"));
    EXPECT_EQ(Row(1)["FileName"], "new.pkg");
}

// The packages of other versions go only once an upload of the new version ended whole: an
// upload that is broken off leaves the store as it was.
TEST_F(PackageStore, AnotherVersionReplacesTheOthersOnlyOnceItsUploadEndedWhole)
{
    const std::string a = Bytes(100, 6);
    Upload(1, "3.1", "a.pkg", a);
    Upload(2, "3.1", "b.pkg", Bytes(100, 7));
    // Version 4.0 is begun and written but not ended, the moment at which removing the 3.1
    // packages early would lose them.
    Write(Begin(3, "4.0", "c.pkg"), Bytes(60, 8));
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "a.pkg")) << "nothing goes before the upload ended";
    JsonValue reply;
    EXPECT_EQ(End(3, "4.0", "c.pkg", false, reply), 0u);
    EXPECT_EQ(Stored("a.pkg"), a);
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "b.pkg"));
    EXPECT_EQ(Call(GET_UPLOAD_LIST, {{"Version", "3.1"}}, reply), 0u);
    EXPECT_EQ(reply["Items"].size(), 2u);

    // Whole: the other versions' rows and files go, a file of the same name stays the new one.
    const std::string newer = Bytes(80, 9);
    // The new package takes the name of code 1's old one. Clearing the 3.1 rows must therefore
    // skip a.pkg, while b.pkg, which no remaining row names, goes.
    Upload(3, "4.0", "a.pkg", newer);
    EXPECT_EQ(Stored("a.pkg"), newer);
    EXPECT_FALSE(Exists(DeployEnvironment::SetupFolder() + "b.pkg"));
    // A version without rows is answered with an error code, not with an empty list.
    EXPECT_EQ(Call(GET_UPLOAD_LIST, {{"Version", "3.1"}}, reply), 0x620075u);
    EXPECT_EQ(Call(GET_UPLOAD_LIST, {{"Version", "4.0"}}, reply), 0u);
    EXPECT_EQ(reply["Items"].size(), 1u);
}

// Part files of uploads an earlier run left go at the start; a package past the size limit
// is refused at its end and nothing of it stays.
TEST_F(PackageStore, StaleAndOversizedPartFilesGo)
{
    hvktest::WriteTextFile(Staging() + "left-behind.pkg", "part");
    Restart();
    EXPECT_FALSE(Exists(Staging() + "left-behind.pkg"));

    // The file has to exist before it is resized, since resize_file throws on a missing path.
    ASSERT_NE(Begin(1, "3.1", "huge.pkg"), FIO_INVALID_HANDLE);
    // Resizing in place makes the part file one byte longer than the limit without sending that
    // much data.
    fs::resize_file(Staging() + "huge.pkg", DEPLOY_MAX_PACKAGE_BYTES + 1);
    JsonValue reply;
    EXPECT_EQ(End(1, "3.1", "huge.pkg", true, reply), 0x5f30425u);
    EXPECT_FALSE(Exists(Staging() + "huge.pkg"));
    EXPECT_FALSE(Exists(DeployEnvironment::SetupFolder() + "huge.pkg"));
    // No row was written either, so code 1 is still unknown.
    EXPECT_EQ(Call(GET_UPLOAD, {{"KVVersion", 1}}, reply), 0x9a0075u);
}

TEST_F(PackageStore, AnUnfinishedUploadKeepsTheStoredPackage)
{
    const std::string stored = Bytes(300, 8);
    Upload(1, "3.1", "kept.pkg", stored);
    Write(Begin(1, "3.1", "partial.pkg"), Bytes(50, 9));
    JsonValue reply;
    EXPECT_EQ(End(1, "3.1", "partial.pkg", false, reply), 0u);
    // Nothing was stored, so there is no time to report.
    EXPECT_FALSE(reply.contains("Time"));
    EXPECT_EQ(Stored("kept.pkg"), stored);
    EXPECT_EQ(Row(1)["FileName"], "kept.pkg");
    EXPECT_FALSE(Exists(Staging() + "partial.pkg"));
    EXPECT_FALSE(Exists(DeployEnvironment::SetupFolder() + "partial.pkg"));
}

TEST_F(PackageStore, OneOpenUploadPerEditionCode)
{
    Begin(1, "3.1", "one.pkg");
    JsonValue reply;
    // The open upload is counted per code, not per file name: code 1 is busy although two.pkg is a
    // different file.
    EXPECT_EQ(Call(UPLOAD_BEGIN, {{"KVVersion", 1}, {"Version", "3.1"}, {"FileName", "two.pkg"}}, reply), 0x2050064u);
    // Code 2 has no open upload, and the matching file name does not help it to code 1's.
    EXPECT_EQ(End(2, "3.1", "one.pkg", false, reply), 0x2350300u);
    EXPECT_EQ(End(1, "3.1", "one.pkg", false, reply), 0u);
    // The End before this one closed the upload, so a repeated one finds nothing.
    EXPECT_EQ(End(1, "3.1", "one.pkg", false, reply), 0x2350300u);
}

TEST_F(PackageStore, ThePurgeAtInitLeavesEverythingWhileTheTableIsEmpty)
{
    fs::create_directories(DeployEnvironment::SetupFolder() + "sub");
    hvktest::WriteTextFile(DeployEnvironment::SetupFolder() + "stray.pkg", "x");
    // With no rows, every file in the folder would look unnamed and a purge would empty the store.
    Restart();
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "stray.pkg"));

    // One row is enough to let the purge run at the next start: stray.pkg is named by no row and
    // goes, named.pkg stays.
    Upload(1, "3.1", "named.pkg", Bytes(10, 10));
    hvktest::WriteTextFile(DeployEnvironment::SetupFolder() + "sub/inner.pkg", "y");
    Restart();
    EXPECT_FALSE(Exists(DeployEnvironment::SetupFolder() + "stray.pkg"));
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "named.pkg"));
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "sub/inner.pkg")) << "folders stay";
}

TEST_F(PackageStore, NamesThatAreNoPlainFileNameAndTextsTooLongAreRefusedByBothHandlers)
{
    // Every row is refused by both handlers, each with its own code. The names are empty, a dot
    // name, contain a separator or a colon, or have 260 characters; the last row has a good name
    // and a version of 64 characters, one more than is accepted.
    const struct {
        std::string version;
        std::string name;
        RESULT64 begin;
        RESULT64 end;
    } cases[] = {
        {"3.1", "", 0x2000002, 0x22d0002},
        {"3.1", ".", 0x2000002, 0x22d0002},
        {"3.1", "..", 0x2000002, 0x22d0002},
        {"3.1", "a\\b", 0x2000002, 0x22d0002},
        {"3.1", "a/b", 0x2000002, 0x22d0002},
        {"3.1", "c:x", 0x2000002, 0x22d0002},
        {"3.1", std::string(260, 'n'), 0x2000002, 0x22d0002},
        {std::string(64, 'v'), "fine.pkg", 0x1ff0002, 0x22c0002},
    };
    for (const auto& c : cases) {
        JsonValue reply;
        EXPECT_EQ(Call(UPLOAD_BEGIN, {{"KVVersion", 1}, {"Version", c.version}, {"FileName", c.name}}, reply), c.begin)
            << c.name;
        // No upload is open here, so getting this code and not 0x2350300 shows that End checks the
        // texts before it looks for the upload.
        EXPECT_EQ(End(1, c.version, c.name, true, reply), c.end) << c.name;
    }
    EXPECT_FALSE(server->HasOpenUploads());
    // The longest texts that fit are taken (a file name is at most 255 bytes here).
    Upload(1, std::string(63, 'v'), std::string(255, 'n'), "z");
    EXPECT_EQ(Stored(std::string(255, 'n')), "z");
    JsonValue reply;
    // 259 characters pass the length check that refuses 260, but the file system takes no name
    // that long, so the failure comes from creating the part file and has another code.
    EXPECT_EQ(Call(UPLOAD_BEGIN, {{"KVVersion", 2}, {"Version", "3.1"}, {"FileName", std::string(259, 'n')}}, reply),
              0x210000au);
}

TEST_F(PackageStore, AVersionWithAQuoteIsStoredAndComparedAsThatText)
{
    // A quote ends a string literal in SQL, so this version finds its row again only if it reaches
    // the database as plain text.
    Upload(1, "3.1'x", "q.pkg", "q");
    JsonValue reply;
    EXPECT_EQ(Call(GET_UPLOAD_LIST, {{"Version", "3.1'x"}}, reply), 0u);
    ASSERT_EQ(reply["Items"].size(), 1u);
    EXPECT_EQ(reply["Items"][0]["Version"], "3.1'x");
    EXPECT_EQ(reply["Items"][0]["KVVersion"], 1);
    // The same version deletes nothing of it.
    Begin(2, "3.1'x", "r.pkg");
    EXPECT_TRUE(Exists(DeployEnvironment::SetupFolder() + "q.pkg"));
    // Ends the upload begun above so that it is not left open.
    EXPECT_EQ(End(2, "3.1'x", "r.pkg", false, reply), 0u);
}

TEST_F(PackageStore, ACopyThatMeetsAFileInUseKeepsThePartFile)
{
    Upload(1, "3.1", "busy.pkg", "old");
    // The stored file stays open for writing across the End, so the copy over it meets a file in
    // use.
    const int64_t holder = files->Open(
        fs::path(DeployEnvironment::SetupFolder() + "busy.pkg").u16string().c_str(), FIO_GENERIC_WRITE, 0,
        FIO_OPEN_EXISTING);
    ASSERT_NE(holder, FIO_INVALID_HANDLE);
    Write(Begin(1, "3.1", "busy.pkg"), "new");
    JsonValue reply;
    EXPECT_EQ(End(1, "3.1", "busy.pkg", true, reply), 0x4860416u);
    // The part file is the only copy of the new content after a failed copy, unlike after an
    // upload that was broken off or too large.
    EXPECT_TRUE(Exists(Staging() + "busy.pkg"));
    files->Close(holder);
    EXPECT_EQ(Stored("busy.pkg"), "old");
}

TEST(SetupServerCopyErrors, SystemErrorsMapToTheirCodes)
{
    EXPECT_EQ(CSetupServer::GetCopyErr(2), 0x4830415u);
    // The code the upload onto the busy file got above.
    EXPECT_EQ(CSetupServer::GetCopyErr(32), 0x4860416u);
    EXPECT_EQ(CSetupServer::GetCopyErr(112), 0x489000fu);
    EXPECT_EQ(CSetupServer::GetCopyErr(5), 0x47f0414u);
}

TEST_F(PackageStore, TheListAndOneStoredPackage)
{
    JsonValue reply;
    EXPECT_EQ(Call(GET_UPLOAD, {{"KVVersion", 9}}, reply), 0x9a0075u);
    EXPECT_EQ(Call(GET_UPLOAD, JsonValue::object(), reply), 0x2880002u);
    EXPECT_EQ(Call(GET_UPLOAD_LIST, JsonValue::object(), reply), 0x2720002u);
    const std::string time = Upload(2, "3.1", "two.pkg", "2");
    Upload(1, "3.1", "one.pkg", "1");
    EXPECT_EQ(Call(GET_UPLOAD_LIST, {{"Version", "3.1"}}, reply), 0u);
    ASSERT_EQ(reply["Items"].size(), 2u);
    // two.pkg was uploaded first but is listed second, so the list does not follow the order of
    // the uploads.
    EXPECT_EQ(reply["Items"][1]["FileName"], "two.pkg");
    EXPECT_EQ(reply["Items"][1]["Time"], time);
    EXPECT_EQ(Call(GET_UPLOAD, {{"KVVersion", 2}}, reply), 0u);
    EXPECT_EQ(reply["KVVersion"], 2);
    EXPECT_EQ(reply["FileName"], "two.pkg");
    EXPECT_EQ(reply["Time"], time);
}

}  // namespace
