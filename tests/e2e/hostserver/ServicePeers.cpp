/*
 * Runs the programs and peers that host-service tests talk to. ServiceProcess writes configuration
 * into a temporary folder, starts the service as a child and counts it as up once its port file
 * and log both say so. Peer wraps a message centre inside the test process, through which requests
 * go out as JSON; NoticeSink and ScriptedAgent are handlers for messages coming the other way, and
 * guard what they share with the test by a mutex. The UDP helpers at the end receive announcements
 * and answer them from a chosen address.
 */
#include "ServicePeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KstString.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "hvkos/ModuleLoader.h"

namespace hse2e {

namespace {

const char* const kFolderPrefix = "h7-hostserver-e2e-";

}  // namespace

// Nothing is thrown or returned when the service fails to come up: m_port then stays 0.
ServiceProcess::ServiceProcess(const ServiceOptions& options) : m_options(options)
{
    m_folder = hvktest::MakeTempFolder(kFolderPrefix);
    if (m_folder.empty())
        return;
    std::filesystem::create_directories(m_folder + "/mc");
    {
        // The inner block closes both streams, so the files are complete on disk before the
        // service is started.
        std::ofstream net(m_folder + "/netwire.ini");
        net << "[Adapter]\nName=lo\nAddress=" << options.address << "\n[Computer]\nName=HVKSERVER\nWorkgroup=SRVGROUP\n"
            << "[Broadcast]\nAddress=127.255.255.255\nPort=" << options.announcePort << "\n";
        std::ofstream table(m_folder + "/names.ini");
        table << "[names]\n";
        for (const auto& kv : options.names)
            table << kv.first << "=" << kv.second << "\n";
    }
    const std::string bin = hvkos::ProgramFolder();
    m_program = bin + "/hvk-service";
    if (options.filePort != 0) {
        // The service reads "servercfg.txt" beside itself: a copy of it in a folder of its own.
        const std::string own = m_folder + "/bin";
        // The error_code overloads keep a failed copy or link from throwing out of the
        // constructor.
        std::error_code error;
        std::filesystem::create_directories(own, error);
        std::filesystem::copy_file(m_program, own + "/hvk-service", error);
        std::filesystem::create_symlink(bin + "/libhvk_process.so", own + "/libhvk_process.so", error);
        std::ofstream cfg(own + "/servercfg.txt");
        cfg << "[net]\nPORT=" << options.filePort << "\n";
        m_program = own + "/hvk-service";
    }
    // Tries up to eight ports, ten apart, in case one is taken: a first port of 49711 gives 49711,
    // 49721 and so on up to 49781. A failed run is stopped before the next one starts.
    for (int attempt = 0; attempt < 8 && m_port == 0; ++attempt)
        if (!Run(static_cast<uint16_t>(options.firstListenPort + attempt * 10)))
            Stop();
}

// Starts one process on exactly this port and returns true only when it serves there. On false a
// process may still be running, so both callers follow up with Stop.
bool ServiceProcess::Run(uint16_t port)
{
    const std::string mc = m_folder + "/mc";
    const std::string portFile = mc + "/listen-server.txt";
    std::error_code ignored;
    // A port file left by an earlier run would end the wait below at once, and on a restart it
    // would even name the expected port.
    std::filesystem::remove(portFile, ignored);
    const std::map<std::string, std::string> env = {
        {"HVK_COMMON_APPDATA", m_folder},
        {"HVK_MC_DATA_FOLDER", mc},
        {"HVK_MC_LISTEN_ADDRESS", m_options.address},
        {"HVK_MC_LISTEN_PORT", std::to_string(port)},
        {"HVK_MC_ROLE", ""},
        {"HVK_MODULE_DIR", hvkos::ProgramFolder()},
        {"HVK_NETWIRE_CONFIG", m_folder + "/netwire.ini"},
        {"HVK_NAMES_FILE", m_folder + "/names.ini"},
        {"HVK_ANNOUNCE_INTERVAL_MS", "300"},
    };
    hvktest::ChildOptions options;
    // One log a run, so that the wait below reads this run's lines.
    options.outputFile = m_folder + "/service" + (m_runs ? "-" + std::to_string(m_runs) : "") + ".log";
    options.truncateOutput = true;
    options.inputPipe = false;
    // Counted before the start, so a failed attempt uses up its log name too: service.log, then
    // service-1.log, then service-2.log.
    ++m_runs;
    if (!m_process.Start({m_program}, env, options))
        return false;
    uint16_t listening = 0;
    hvktest::WaitUntil(
        [&] {
            // The wait also ends when the process exits, which leaves listening at 0 and fails the
            // check below without using up the whole minute.
            listening = hvktest::ReadListenPort(portFile);
            return listening != 0 || !m_process.Running();
        },
        60000);
    // The centre listens before the modules are bound; wait until they serve.
    if (listening != port || !hvktest::WaitForText(options.outputFile, "running;", 60000))
        return false;
    m_port = port;
    return true;
}

// Leaves m_port and the folder as they are; Restart relies on both.
void ServiceProcess::Stop() { m_process.Stop(SIGTERM, 10000); }

// Brings the service back on the same port with the same folder, so a test can stop it, change its
// stored data and go on with it.
bool ServiceProcess::Restart()
{
    Stop();
    // Saved before the reset, because the loop takes a zero m_port to mean that the service is not
    // up yet.
    const uint16_t port = m_port;
    m_port = 0;
    // The port is this test's own: the stopped service gave it back.
    for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
        if (!Run(port)) {
            Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    return m_port != 0;
}

// The process goes first, since it still uses the folder that is removed after it.
ServiceProcess::~ServiceProcess()
{
    Stop();
    if (!hvktest::KeepTestFolders())
        hvktest::RemoveFolder(m_folder);
}

// ---- notices ---------------------------------------------------------------------------

RESULT64 NoticeSink::OnCall(uint64_t, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes,
                            char16_t*, uint32_t*)
{
    // A notice without readable JSON is still recorded, with an empty host id. Exceptions end
    // here, and the sender gets 0 either way.
    try {
        JsonValue doc;
        std::u16string host;
        if (json && JsonParseBytes(doc, json, bytes))
            JsonMemberString(doc, u"HostId", host);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back(Notice{type, host});
        m_cv.notify_all();
    } catch (...) {
    }
    return 0;
}

// Takes the oldest matching notice out of the list, so two equal notices satisfy two waits. One
// that came before the call counts as well; other notices stay for later waits.
bool NoticeSink::WaitFor(uint32_t type, const std::u16string& hostId, int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A fixed end time: wakeups by unrelated notices do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        for (auto it = m_notices.begin(); it != m_notices.end(); ++it)
            if (it->type == type && it->hostId == hostId) {
                m_notices.erase(it);
                return true;
            }
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

void NoticeSink::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notices.clear();
}

// ---- peers -----------------------------------------------------------------------------

Peer::Peer(hvkmc::CenterRole role, const std::string& address, bool listen, IFuncLocalImp* handler,
           const std::string& dataFolder, uint16_t port)
{
    // Only a folder made here is removed by the destructor. A caller's folder stays, so an
    // identity kept in it can be prepared beforehand or used again.
    m_ownFolder = dataFolder.empty();
    m_folder = m_ownFolder ? hvktest::MakeTempFolder(kFolderPrefix) : dataFolder;
    m_centre = new hvkmc::MsgCenter();
    hvkmc::CenterSettings s;
    s.role = role;
    s.listen = listen;
    s.listenAddress = address;
    s.listenPort = port;
    // Outgoing connections leave from the same address, which lets several peers on one machine
    // appear as different computers.
    s.sourceAddress = address;
    s.dataFolder = m_folder;
    m_ready = m_centre->InitWithSettings(s) == 0;
    // The handler is optional and is registered only with a centre that came up; m_ready covers
    // both steps.
    if (m_ready && handler)
        m_ready = m_centre->RegisterFuncLocal(handler) == 0;
}

Peer::~Peer()
{
    // The centre is stopped and released before its data folder goes.
    m_centre->Stop();
    m_centre->Release();
    if (m_ownFolder)
        hvktest::RemoveFolder(m_folder);
}

RESULT64 Peer::Connect(uint16_t port, uint64_t& connection, const std::string& host)
{
    NETHOSTID peer{};
    return m_centre->Connect(Utf8ToUtf16(host).c_str(), port, &peer, &connection);
}

RESULT64 Peer::ConnectToServer(uint16_t port, uint64_t& connection, const std::string& host)
{
    NETHOSTID peer{};
    RESULT64 r = m_centre->ConnectToServer(Utf8ToUtf16(host).c_str(), port, &peer, &connection);
    if (r != 0)
        return r;
    // A successful call is not taken as an established link: the connection is checked every 25 ms
    // for up to 30 s. The lambda writes to r, so the caller gets the code of the last check.
    hvktest::WaitUntil([&] { return (r = m_centre->CheckConnection(connection, &peer)) == 0; }, 30000, 25);
    return r;
}

// The return value tells only how the exchange went; the other side's own verdict is the ErrorCode
// in doc, which Code reads.
RESULT64 Peer::Send(uint64_t connection, uint32_t type, const JsonValue* request, JsonValue& doc,
                    uint32_t capacity)
{
    std::u16string text = request ? JsonDump(*request) : std::u16string();
    // Capacity is in bytes and the buffer in 16-bit units, with one spare zero at the end: 4096
    // bytes give 2049 units.
    std::vector<char16_t> reply(capacity / 2 + 1, 0);
    uint32_t bytes = capacity;
    RESULT64 r = m_centre->SendSyncMsgTo(5, type, connection, request ? text.c_str() : nullptr,
                                         static_cast<uint32_t>(text.size() * 2), reply.data(), &bytes,
                                         60);
    // Reset first, so a reply reported larger than the buffer leaves null and not the caller's
    // earlier document.
    doc = nullptr;
    if (bytes <= capacity)
        JsonParseBytes(doc, reply.data(), bytes);
    return r;
}

RESULT64 Peer::SendBytes(uint64_t connection, uint32_t type, const JsonValue* request, std::string& reply,
                         uint32_t& bytes)
{
    std::u16string text = request ? JsonDump(*request) : std::u16string();
    // On entry bytes is the room for the reply, and the call overwrites it with the reply's size.
    // A size above the room empties the reply, while bytes still reports it.
    const uint32_t room = bytes;
    reply.assign(room, '\0');
    RESULT64 r = m_centre->SendSyncMsgTo(5, type, connection, request ? text.c_str() : nullptr,
                                         static_cast<uint32_t>(text.size() * 2),
                                         reinterpret_cast<char16_t*>(reply.data()), &bytes, 60);
    reply.resize(bytes <= room ? bytes : 0);
    return r;
}

// ---- the scripted agent ------------------------------------------------------------------

RESULT64 ScriptedAgent::OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t* json,
                               uint32_t bytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        // Type 26 is only counted. Type 7 is a join: it is recorded, checked against the script
        // and, if the account fits, followed by a registration to the caller before the join
        // itself is answered.
        if (type == 26) {
            std::lock_guard<std::mutex> lock(mutex);
            ++removals;
            return 0;
        }
        if (type != 7)
            return 0;
        JsonValue request;
        JsonParseBytes(request, json, bytes);
        // The script is copied under the lock and used outside it, so the mutex is not held during
        // the blocking send below.
        AgentScript s;
        {
            std::lock_guard<std::mutex> lock(mutex);
            joins.push_back(request);
            s = script;
        }
        std::u16string user, password, ip;
        JsonMemberString(request, u"user", user);
        JsonMemberString(request, u"password", password);
        JsonMemberString(request, u"ip", ip);
        uint64_t result = 0;
        if (user != s.user || password != s.password) {
            result = 0x17f001c;  // the account does not log on here
        } else {
            JsonValue reg = JsonValue::object();
            reg["HOSTID"] = JsonFromWide(m_centre->LocalName());
            reg["OSVersion"] = s.osVersion;
            reg["IP"] = JsonFromWide(ip);
            reg["ComputerName"] = JsonFromWide(s.computerName);
            reg["UserName"] = JsonFromWide(user);
            reg["UserKey"] = JsonFromWide(password);
            reg["mac"] = "02-00-00-00-00-0B";
            reg["state"] = 0;
            reg["KVRV"] = s.release;
            reg["KVVersion"] = JsonFromWide(s.version);
            reg["KVHDID"] = JsonFromWide(s.hardwareId);
            reg["MemorySize"] = "3.50G";
            if (s.sendCpus) {
                reg["CPUs"] = JsonValue::object();
                reg["CPUs"]["Test CPU  3.40 GHz"] = 2;
            }
            std::u16string text = JsonDump(reg);
            char16_t answer[1024] = {};
            uint32_t answerBytes = sizeof(answer);
            // Sent back over the connection the join came in on, while that join still waits for
            // its reply.
            result = m_centre->SendSyncMsgTo(5, 8, connection, text.c_str(),
                                             static_cast<uint32_t>(text.size() * 2), answer,
                                             &answerBytes, 100);
            // A delivered registration can still be refused: the ErrorCode in the answer then
            // becomes the join's result. Without a readable code the result stays 0.
            if (result == 0) {
                JsonValue doc;
                uint64_t code = 0;
                if (JsonParseBytes(doc, answer, answerBytes) && JsonMemberUInt64(doc, u"ErrorCode", code))
                    result = code;
            }
        }
        JsonValue out = JsonValue::object();
        out["id"] = JsonFromWide(m_centre->LocalName());
        out["ErrorCode"] = result;
        std::u16string text = JsonDump(out);
        // On entry replyBytes holds the caller's room, so a longer answer is cut to fit;
        // afterwards it holds the bytes written.
        uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(text.size() * 2), *replyBytes);
        std::memcpy(reply, text.data(), n);
        *replyBytes = n;
    } catch (...) {
    }
    // A refused join also returns 0 here; the refusal travels in the ErrorCode of the reply.
    return 0;
}

// ---- UDP -------------------------------------------------------------------------------

int OpenAnnouncementListener(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Has to be set before bind, so that other listeners that set it too can share the port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Bound to all addresses, because on Linux a socket bound to one unicast address does not
    // receive broadcasts.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it.
    return fd;
}

bool ReceiveAnnouncement(int fd, std::u16string& text, std::string& senderIp, uint16_t& senderPort,
                         int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout and a poll error both give false, with the output arguments untouched.
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    // Larger than any UDP payload over IPv4, so a datagram is not cut.
    char buffer[65536];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    // The size is halved to 16-bit units, and an odd last byte is dropped: 7 bytes give 3 units.
    text.assign(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n) / 2);
    char ip[32];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
    senderIp = ip;
    senderPort = ntohs(from.sin_port);
    return true;
}

bool SendAnswer(const std::string& fromIp, const std::string& toIp, uint16_t toPort,
                const std::u16string& text)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, fromIp.c_str(), &local.sin_addr);
    // Binding fixes the sender address the receiver sees; the port is left at 0, so the system
    // picks one.
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    inet_pton(AF_INET, toIp.c_str(), &to.sin_addr);
    ok = ok && sendto(fd, text.data(), text.size() * 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
                   static_cast<ssize_t>(text.size() * 2);
    close(fd);
    return ok;
}

uint64_t Code(const JsonValue& doc)
{
    // Starts from a nonzero value, so a reply without an ErrorCode, such as the null document
    // after a failed Send, does not pass for success.
    uint64_t code = 0xdeadbeef;
    JsonMemberUInt64(doc, u"ErrorCode", code);
    return code;
}

}  // namespace hse2e
