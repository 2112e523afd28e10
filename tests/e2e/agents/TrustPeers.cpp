/*
 * Gives end-to-end tests what they need to check trust between hosts: message-centre peers inside
 * the test program, real service processes, a console session against such a service, and readers
 * for what ends up on disk. A service is started first, then a console logs in to it through its
 * own peer, and the later console requests reuse the connection that login stored. The remaining
 * functions work on files directly, so certificates, ini values, logs and the task table can be
 * checked without going through a connection.
 */
#include "TrustPeers.h"

#include <dirent.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "KstString.h"
#include "hvkos/IniFile.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace trust_e2e {

namespace fs = std::filesystem;

namespace {
// Upper limit in milliseconds (30 s) on the wait for a service to report that it runs.
constexpr int kStartMs = 30000;
}

// ---- peers of this program ---------------------------------------------------------------

TestPeer::TestPeer(hvkmc::CenterRole role, const std::string& sourceAddress, const std::string& id,
                   IFuncLocalImp* handler)
{
    m_folder = hvktest::MakeTempFolder("h9-trust-peer-");
    // The id has to be on disk before InitWithSettings is handed this folder. With an empty id no
    // HostId.ini is written.
    if (!id.empty()) {
        const std::u16string wide = Utf8ToUtf16(id);
        hvkos::IniWriteString(m_folder + "/HostId.ini", u"Host", u"Id", wide.c_str());
    }
    m_centre = new hvkmc::MsgCenter();
    hvkmc::CenterSettings s;
    s.role = role;
    s.listen = false;
    s.listenAddress = sourceAddress;
    s.sourceAddress = sourceAddress;
    s.dataFolder = m_folder;
    // A missing folder skips initialisation altogether. Failures here or in the registration below
    // don't throw; they leave m_ready false, so callers check Ready() before using the peer.
    m_ready = !m_folder.empty() && m_centre->InitWithSettings(s) == 0;
    if (m_ready && handler != nullptr) {
        m_ready = m_centre->RegisterFuncLocal(handler) == 0;
    }
}

TestPeer::~TestPeer()
{
    // The folder goes last, because the centre was given it as its data folder and has to be
    // stopped and released first.
    m_centre->Stop();
    m_centre->Release();
    hvktest::RemoveFolder(m_folder);
}

RESULT64 TestPeer::Connect(const std::string& address, uint16_t port, uint64_t& connection)
{
    NETHOSTID peer{};
    const std::u16string wide = Utf8ToUtf16(address);
    return m_centre->Connect(wide.c_str(), port, &peer, &connection);
}

bool TestPeer::Usable(uint64_t connection)
{
    NETHOSTID peer{};
    return m_centre->CheckConnection(connection, &peer) == 0;
}

// Sends one request and waits for its answer. The return value is the centre's own result, 0 for
// success; an error code inside the answer is left in doc for the caller to check.
RESULT64 TestPeer::Send(uint64_t connection, uint32_t type, const JsonValue& request, JsonValue& doc)
{
    const std::u16string text = JsonDump(request);
    std::vector<char16_t> reply(32768, 0);
    // Sizes are in bytes, not characters: 32768 char16_t make 65536 bytes. The variable carries
    // the capacity in and the reply's length out.
    uint32_t bytes = static_cast<uint32_t>(reply.size() * 2);
    const RESULT64 r = m_centre->SendSyncMsgTo(5, type, connection, text.data(),
                                               static_cast<uint32_t>(text.size() * 2), reply.data(), &bytes, 120);
    doc = nullptr;
    // If the count still equals the full 65536, doc stays null and the buffer is not parsed.
    if (bytes < reply.size() * 2) {
        JsonParseBytes(doc, reply.data(), bytes);
    }
    return r;
}

RESULT64 CountingHandler::OnCall(uint64_t, uint32_t module, uint32_t type, const char16_t*, uint32_t,
                                 char16_t* reply, uint32_t* replyBytes)
{
    // Counted before the module is looked at, so calls that get no answer below are included too.
    ++m_calls;
    JsonValue doc = JsonValue::object();
    if (module == 6) {
        doc["KVReleaseVersion"] = 99;
        doc["KVVersion"] = JsonFromWide(backupVersion);
        doc["KVHDID"] = "HD-IMPOSTOR";
    } else if (module == 5 && type == 8) {
        doc["ErrorCode"] = 0;
    } else {
        // Other calls succeed with the reply buffer and its size left untouched.
        return 0;
    }
    const std::u16string text = JsonDump(doc);
    // On entry *replyBytes is the buffer's capacity, and after a copy it is the length written.
    // The text is copied without a terminator, so the length is what marks its end.
    if (reply != nullptr && replyBytes != nullptr && text.size() * 2 <= *replyBytes) {
        std::memcpy(reply, text.data(), text.size() * 2);
        *replyBytes = static_cast<uint32_t>(text.size() * 2);
    }
    return 0;
}

// ---- services ----------------------------------------------------------------------------

Service::Service(const std::string& root, const std::string& name, const std::string& address)
    : m_root(root + "/" + name), m_name(name), m_address(address)
{
}

bool Service::Start(const std::string& bin, const std::string& modules, const std::string& namesFile,
                    uint16_t port, uint16_t agentPort, uint16_t announcePort)
{
    // Its own program folder, whose "servercfg.txt" names its port and the agents'.
    const std::string programs = m_root + "/bin";
    const std::string data = m_root + "/data";
    // File errors are collected here and not examined; a broken setup shows up as a service that
    // fails to start.
    std::error_code ec;
    fs::create_directories(programs, ec);
    fs::create_directories(agente2e::ProductFolder(data), ec);
    // Starting the same Service again keeps its program and data folders, while the two
    // configuration files below are rewritten, so the ports may differ between starts.
    if (!fs::exists(programs + "/hvk-service")) {
        fs::copy_file(bin + "/hvk-service", programs + "/hvk-service", ec);
        fs::create_symlink(bin + "/libhvk_process.so", programs + "/libhvk_process.so", ec);
    }
    hvktest::WriteTextFile(programs + "/servercfg.txt", "[net]\nPORT=" + std::to_string(port) +
                                                            "\nClientPort=" + std::to_string(agentPort) + "\n");
    hvktest::WriteTextFile(agente2e::ProductFolder(data) + "/netwire.ini",
                           "[Adapter]\nName=lo\nAddress=" + m_address + "\n[Computer]\nName=" + m_name +
                               "\nWorkgroup=SERVERS\n[Broadcast]\nAddress=127.255.255.255\nPort=" +
                               std::to_string(announcePort) + "\n");
    // The port is part of the name, so a restart on another port logs to its own file: port 5000
    // gives service-5000.log.
    m_logFile = m_root + "/service-" + std::to_string(port) + ".log";
    m_port = port;
    m_process.Start({programs + "/hvk-service"},
                    {{"HVK_COMMON_APPDATA", data},
                     {"HVK_MODULE_DIR", modules},
                     {"HVK_NAMES_FILE", namesFile},
                     {"HVK_NETWIRE_CONFIG", agente2e::ProductFolder(data) + "/netwire.ini"},
                     {"HVK_MC_LISTEN_ADDRESS", m_address},
                     {"HVK_MC_LISTEN_PORT", ""},
                     {"HVK_MC_ROLE", ""},
                     {"HVK_MC_DATA_FOLDER", ""},
                     {"HVK_MC_IDENTITY_FOLDER", ""},
                     {"HVK_MC_SOURCE_ADDRESS", ""}},
                    m_logFile);
    // Also ends when the process exits, so an early failure doesn't use up the whole wait.
    hvktest::WaitUntil([&] { return Log().find("running;") != std::string::npos || !m_process.Running(); },
                       kStartMs);
    // The wait can end for either reason or by timeout, so both conditions are tested again. A
    // service that logged the text and then exited counts as not started.
    const bool up = m_process.Running() && Log().find("running;") != std::string::npos;
    if (!up) {
        // Without this, a service that was merely too slow would keep running after the failure is
        // reported.
        m_process.Stop();
    }
    return up;
}

std::string Service::Log() const { return hvktest::ReadTextFile(m_logFile); }

std::string Service::Fingerprint() const
{
    // Empty as long as the service's data folder holds no readable certificate.
    return CertificateFileFingerprint(agente2e::ProductFolder(m_root + "/data") + "/identity.crt");
}

Console::Console(Service& service, const std::string& sourceAddress)
    : m_service(service), m_peer(hvkmc::CenterRole::Console, sourceAddress, "", nullptr)
{
}

// Returns an empty string on success and otherwise a description of the step that failed. It must
// come before Add, Delete and Host, which send on the m_connection set here.
std::string Console::Login(const std::u16string& password)
{
    if (!m_peer.Ready()) {
        return "the console's centre did not start";
    }
    const RESULT64 r = m_peer.Connect(m_service.Address(), m_service.Port(), m_connection);
    if (r != 0) {
        return "no connection to the service: " + std::to_string(r);
    }
    JsonValue login = JsonValue::object();
    login["user"] = "admin";
    login["password"] = JsonFromWide(password);
    login["consoleId"] = "TRUSTE2E";
    JsonValue reply;
    // The default of 1 makes an answer without an ErrorCode count as a refusal.
    if (m_peer.Send(m_connection, 19, login, reply) != 0 || reply.value("ErrorCode", uint64_t{1}) != 0) {
        return "login refused: " + JsonDumpUtf8(reply);
    }
    return std::string();
}

uint64_t Console::Add(const std::string& address, uint16_t port, const std::string& account,
                      const std::string& password, std::string& hostId)
{
    JsonValue add = JsonValue::object();
    add["ip"] = address;
    add["port"] = port;
    add["user"] = account;
    add["password"] = password;
    JsonValue reply;
    const RESULT64 r = m_peer.Send(m_connection, 5, add, reply);
    // Set before the result is judged, so hostId never keeps an old value: without an id in the
    // answer it becomes empty.
    hostId = reply.is_object() ? reply.value("id", std::string()) : std::string();
    // A sending error takes precedence over the service's ErrorCode. An answer lacking that field
    // yields 0xdead, so it can't be mistaken for success.
    return r != 0 ? r : reply.value("ErrorCode", uint64_t{0xdead});
}

uint64_t Console::Delete(const std::string& hostId)
{
    JsonValue del = JsonValue::object();
    del["HostId"] = hostId;
    JsonValue reply;
    const RESULT64 r = m_peer.Send(m_connection, 22, del, reply);
    return r != 0 ? r : reply.value("ErrorCode", uint64_t{0xdead});
}

JsonValue Console::Host(const std::string& hostId)
{
    JsonValue query = JsonValue::object();
    query["HostId"] = hostId;
    JsonValue reply;
    // Here a missing ErrorCode defaults to 0, unlike in Login, Add and Delete, so a plain host
    // description is accepted. A failure gives a null value.
    if (m_peer.Send(m_connection, 16, query, reply) != 0 || !reply.is_object() ||
        reply.value("ErrorCode", uint64_t{0}) != 0) {
        return JsonValue();
    }
    return reply;
}

// ---- what is read back -------------------------------------------------------------------

std::string CertificateFileFingerprint(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return std::string();
    }
    // Reads the first PEM certificate in the file; the handle is closed before the result is
    // checked, so both outcomes release it.
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (certificate == nullptr) {
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 over the certificate's DER encoding, which makes 32 bytes and thus 64 lowercase hex
    // digits. If hashing fails, the loop below doesn't run and the text stays empty.
    const bool ok = X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
    X509_free(certificate);
    std::string text;
    static const char digits[] = "0123456789abcdef";
    for (unsigned int i = 0; ok && i < length; ++i) {
        // High half first: byte 0xa7 gives 10, so 'a', and then 7, so '7'.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

std::string ReadIni(const std::string& path, const char16_t* section, const char16_t* key)
{
    // Two different markers let a test tell a missing file from a missing key.
    if (!fs::exists(path)) {
        return "<no file>";
    }
    return Utf16ToUtf8(hvkos::IniReadString(path, section, key, u"<none>"));
}

size_t CountLogLines(const std::string& productFolder, const std::string& text)
{
    size_t count = 0;
    std::error_code ec;
    // With the error code overload, a missing Logs folder gives an empty range and a count of 0
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(productFolder + "/Logs", ec)) {
        if (entry.path().filename().string().rfind("hvk-agent.", 0) != 0) {
            continue;
        }
        const std::string content = hvktest::ReadTextFile(entry.path().string());
        // Counts occurrences rather than lines, so a line holding the text twice adds two. Moving
        // on by one character also finds overlapping matches: "aa" occurs twice in "aaa".
        for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) {
            ++count;
        }
    }
    return count;
}

namespace {
// Runs one statement with taskId bound to its single placeholder. The return value says whether it
// ran; found says whether it produced a row.
bool RunOnDb(const std::string& localDb, const std::string& sql, const std::string& taskId, bool& found)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty file. SQLite may
    // hand out a handle even when opening fails, hence the close on that path.
    if (sqlite3_open_v2(localDb.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Waits up to five seconds for a lock held by another connection before giving up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
              sqlite3_bind_text(statement, 1, taskId.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    // One step is enough: an insert finishes with SQLITE_DONE, and for a lookup the first row
    // already settles the answer.
    int step = ok ? sqlite3_step(statement) : SQLITE_ERROR;
    found = step == SQLITE_ROW;
    ok = ok && (step == SQLITE_ROW || step == SQLITE_DONE);
    // Must precede the close, since sqlite3_close refuses a connection that still has an open
    // statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}
}  // namespace

bool InsertTask(const std::string& localDb, const std::string& taskId)
{
    bool found = false;
    // An insert returns no row, so found is ignored and success alone is reported.
    return RunOnDb(localDb,
                   "insert into task(task_id, name, firstname, version, status, last_excute, last_result, running, "
                   "state) values(?, 'Nightly', 'Nightly', 1, 8, 0, -1, 0, 0)",
                   taskId, found);
}

bool HasTask(const std::string& localDb, const std::string& taskId)
{
    bool found = false;
    // The query runs before found is read, as && evaluates left to right. False means either no
    // such task or a failed query.
    return RunOnDb(localDb, "select 1 from task where task_id = ?", taskId, found) && found;
}

}  // namespace trust_e2e
