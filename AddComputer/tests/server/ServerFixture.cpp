/*
 * Gives each server test its own surroundings: a temporary data folder, environment variables that
 * point the modules at it, the fake centre, the manager under test and a second database object on
 * the same store. SetUp sets the variables before it makes the objects that depend on them.
 * Requests enter through Call, which hands JSON text to the manager's OnCall and sorts out what
 * came back, while connection events go through the fake centre's callback. The store helpers go
 * past the manager, through m_db or plain SQL.
 */
#include "ServerFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <sqlite3.h>

#include "FakeCentreModule.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "server/ServerUtil.h"

JsonValue J(const char* utf8)
{
    return JsonValue::parse(utf8);
}

std::u16string ServerTest::DefaultPassword()
{
    return hvkos::IniReadString(hvkos::ProgramFolder() + "/HVKDB.ini", u"ConsoleAccount",
                                u"DefaultPassword", u"");
}

const std::string& ServerTest::ModuleFolder()
{
    // The real modules, but the initialisation module's stand-in, which hands out the fake.
    // One folder for the whole program: a loaded module finds its settings through the
    // path it was loaded from, so that path lives as long as the program.
    static hvktest::TempFolder folder("h7-hostserver-modules-");
    // Runs once, on the first call. If the folder cannot be made or linked, the empty text stays
    // for the whole run, and each SetUp that relies on this folder fails at its check.
    static const std::string modules = [] {
        const std::string bin = hvkos::ProgramFolder();
        const std::string path = folder.Path() + "/modules";
        if (folder.Path().empty() ||
            !hvktest::LinkModules(bin, path, {{"HVKInit.so", bin + "/hostserver_fakes/HVKInit.so"}}))
            return std::string();
        return path;
    }();
    return modules;
}

void ServerTest::SetUp()
{
    m_folder = hvktest::MakeTempFolder("h7-hostserver-");
    ASSERT_FALSE(m_folder.empty());
    // Has to come before the manager and m_db are made, since their store lies below this folder.
    // The 1 replaces the value an earlier test left.
    setenv("HVK_COMMON_APPDATA", m_folder.c_str(), 1);
    // Announcements of this program go to its own port on loopback.
    std::string netwire = m_folder + "/netwire.ini";
    {
        // The enclosing block closes the stream, so the settings are written out before the
        // manager is made.
        std::ofstream out(netwire);
        out << "[Adapter]\nName=lo\nAddress=127.0.0.1\n[Broadcast]\nAddress=127.255.255.255\nPort=49517\n"
               "[Computer]\nName=HVKSERVER\nWorkgroup=SRVGROUP\n";
    }
    setenv("HVK_NETWIRE_CONFIG", netwire.c_str(), 1);
    setenv("HVK_ANNOUNCE_INTERVAL_MS", "200", 1);

    const std::string& modules = m_moduleFolder.empty() ? ModuleFolder() : m_moduleFolder;
    ASSERT_FALSE(modules.empty());
    setenv("HVK_MODULE_DIR", modules.c_str(), 1);
    m_center = new FakeCenter();
    InstallCentre(m_center);
    void* raw = GetServerMgrImp(m_center);
    ASSERT_NE(raw, nullptr);
    // The void pointer has to become IFuncLocalImp again before the second cast can find the whole
    // object from that base.
    m_server = static_cast<CServerNodeMgr*>(static_cast<IFuncLocalImp*>(raw));
    m_db = new CDatabase();
    ASSERT_TRUE(m_db->HasDatabase());
}

void ServerTest::TearDown()
{
    // gtest runs TearDown even after a failed assertion in SetUp, so each pointer may still be
    // null. The manager goes first, while its centre still exists, and the folder goes last.
    if (m_server)
        static_cast<IFuncLocalImp*>(m_server)->Release();
    m_server = nullptr;
    if (m_db)
        m_db->Release();
    m_db = nullptr;
    if (m_center) {
        InstallCentre(nullptr);
        m_center->Release();
    }
    m_center = nullptr;
    unsetenv("HVK_MODULE_DIR");
    hvktest::RemoveFolder(m_folder);
}

void ServerTest::InstallCentre(FakeCenter* center)
{
    auto install = reinterpret_cast<FakeInstallCentreProc>(LoadProc("HVKInit.dll", "FakeInstallCentre"));
    ASSERT_NE(install, nullptr);
    install(center ? static_cast<IMsgCenterTrust*>(center) : nullptr,
            center ? static_cast<INetBuilder*>(center) : nullptr);
}

IFuncLocalImp* ServerTest::RestartServer()
{
    // A pointer taken from m_server earlier is stale after this. The new one is not checked here:
    // a null passes through both casts to the caller.
    static_cast<IFuncLocalImp*>(m_server)->Release();
    m_server = static_cast<CServerNodeMgr*>(static_cast<IFuncLocalImp*>(GetServerMgrImp(m_center)));
    return m_server;
}

CallResult ServerTest::Call(uint64_t connection, uint32_t type, const JsonValue* request,
                            uint32_t capacity, uint32_t module)
{
    CallResult out;
    std::u16string text;
    if (request)
        text = JsonDump(*request);
    // Capacity is in bytes, the buffer in 2-byte units: 256 bytes give 129 units. The extra unit
    // keeps buffer[0] valid at capacity 0 or 1, and the filler shows later whether anything was
    // written.
    std::vector<char16_t> buffer(capacity / 2 + 1, u'\xfeff');
    uint32_t bytes = capacity;
    out.result = static_cast<IFuncLocalImp*>(m_server)->OnCall(
        connection, module, type, request ? text.c_str() : nullptr,
        request ? static_cast<uint32_t>(text.size() * 2) : 0, capacity ? buffer.data() : nullptr,
        capacity ? &bytes : nullptr);
    // With room for 256 bytes, a returned 600 asks for more room. A returned 256 with the filler
    // still in place means an untouched buffer; with another first character it is a reply that
    // fills the room exactly.
    if (capacity && bytes > capacity) {
        out.bytes = bytes;  // the size a larger room needs; nothing was written
    } else if (capacity && (bytes != capacity || buffer[0] != u'\xfeff')) {
        out.written = true;
        out.bytes = bytes;
        out.raw.assign(buffer.data(), bytes / 2);
        out.data.assign(reinterpret_cast<const char*>(buffer.data()), bytes);
        JsonParse(out.doc, out.raw);
    }
    return out;
}

RESULT64 ServerTest::ErrorCode(const CallResult& r)
{
    // Starts as a value other than 0, so that a reply without the member cannot pass for success.
    uint64_t code = 0xdeadbeef;
    EXPECT_TRUE(JsonMemberUInt64(r.doc, u"ErrorCode", code)) << Utf16ToUtf8(r.raw);
    return code;
}

void ServerTest::Connect(uint64_t connection, const std::u16string& peer)
{
    NETHOSTCONN conn{};
    nodesrv::CopyField(conn.host.id, 40, peer);
    conn.connection = connection;
    m_center->CallBack()->OnConnect(conn);
}

void ServerTest::Disconnect(uint64_t connection, const std::u16string& peer)
{
    NETHOSTCONN conn{};
    nodesrv::CopyField(conn.host.id, 40, peer);
    conn.connection = connection;
    m_center->CallBack()->OnDisconnect(conn);
}

void ServerTest::LoginConsole(uint64_t connection)
{
    Connect(connection, u"{manager}CONSOLE" + Utf8ToUtf16(std::to_string(connection)));
    JsonValue request = JsonValue::object();
    request["user"] = "admin";
    request["password"] = JsonFromWide(DefaultPassword());
    request["consoleId"] = "CONSOLE";
    CallResult r = Call(connection, 19, request);
    ASSERT_EQ(ErrorCode(r), 0u);
}

void ServerTest::StoreHost(const std::u16string& id, const std::u16string& ip, uint32_t os,
                           uint32_t state, const std::u16string& version)
{
    // Fields not set below, such as NetMac and UserType, stay blank or 0. StoreTest compares the
    // account, the "PC-" name and port 4698, so they change together with its checks.
    _HOST_INFO_DATA host{};
    nodesrv::CopyField(host.HOSTID, 40, id);
    nodesrv::CopyField(host.IP, 18, ip);
    nodesrv::CopyField(host.ComputerName, 127, u"PC-" + id);
    nodesrv::CopyField(host.UserName, 128, u"backup");
    nodesrv::CopyField(host.UserKey, 128, u"s3cret");
    nodesrv::CopyField(host.KVVersion, 18, version);
    nodesrv::CopyField(host.KVHDID, 40, u"HD-" + id);
    host.KVReleaseVersion = 7;
    host.OSVersion = os;
    host.netstate = state;
    ASSERT_EQ(m_db->SaveHost(host, 4698), 0u);
}

void ServerTest::DamageStoredForm(const std::u16string& id, const char* column)
{
    CDBAccess db("HVKDB.dll");
    ASSERT_TRUE(db);
    // A column name cannot be bound as a parameter, so it becomes part of the SQL text; the id and
    // the form are bound.
    const std::u16string name = Utf8ToUtf16(column);
    CQueryVector<CDBItem_1<std::u16string>> rows;
    ASSERT_EQ(db.Query((u"select " + name + u" from Station where HOSTID = ?").c_str(), &rows, {DbValue(id)}), 0u);
    ASSERT_EQ(rows.size(), 1u);
    std::u16string form = rows[0]->m_v1;
    ASSERT_GT(form.size(), 20u);
    // With more than 20 characters the middle is at index 10 or later, so stepping back from a
    // line break stays inside the text.
    size_t at = form.size() / 2;
    if (form[at] == u'\n')
        --at;
    char16_t& c = form[at];
    // An A becomes B and anything else becomes A, so the character is sure to change while the
    // length stays.
    c = c == u'A' ? u'B' : u'A';
    ASSERT_EQ(db.Exec((u"update Station set " + name + u" = ? where HOSTID = ?").c_str(), false,
                      {DbValue(form), DbValue(id)}),
              0u);
}

sqlite3* ServerTest::OpenStoreFile()
{
    std::string file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_folder))
        if (e.path().filename() == "HVK.DB")
            file = e.path().string();
    sqlite3* db = nullptr;
    // The empty check comes first because SQLite opens a temporary database for an empty name. A
    // failed open can still leave a handle, hence the close; closing null does nothing.
    if (file.empty() || sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "no store to open below " << m_folder;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

JsonValue ServerTest::FetchList(uint64_t connection, uint32_t listType, const JsonValue* request,
                                uint32_t fetchType)
{
    // The first reply only has to carry the code and the index, so a small room will do. The list
    // comes with the second call, whose own code is left to the caller.
    CallResult first = Call(connection, listType, request, 256);
    EXPECT_EQ(ErrorCode(first), 0u) << Utf16ToUtf8(first.raw);
    uint32_t index = 0;
    EXPECT_TRUE(JsonMemberUInt(first.doc, u"MsgIndex", index));
    JsonValue fetch = JsonValue::object();
    fetch["MsgIndex"] = index;
    CallResult second = Call(connection, fetchType, fetch);
    return second.doc;
}
