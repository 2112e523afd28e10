// Configuration of the message centre.
//
// The ini file given to IHVKInitImp::Init (a relative name lies in the program's folder;
// a missing file means defaults), section [msgcenter]; each key can be overridden by an
// environment variable, so that several agents run side by side on one computer:
//
//   key            env                      default
//   Role           HVK_MC_ROLE              console        server | console | agent
//   Listen         HVK_MC_LISTEN            1 for server and agent, 0 for a console
//   ListenAddress  HVK_MC_LISTEN_ADDRESS    127.0.0.1
//   ListenPort     HVK_MC_LISTEN_PORT       4700 server, 4698 agent; 0 = any free port
//   SourceAddress  HVK_MC_SOURCE_ADDRESS    the listen address when it is a single address
//                                           (agents then reach the server from their own
//                                           127.0.0.x), else the system's choice
//   DataFolder     HVK_MC_DATA_FOLDER       the product data folder (HVK_COMMON_APPDATA)
//   IdentityFolder HVK_MC_IDENTITY_FOLDER   the data folder; a console without one: a
//                                           folder of its user's (see Identity.h). A local
//                                           helper names its program's folder here to
//                                           share that program's key.
//   MaxFrameBytes  HVK_MC_MAX_FRAME_BYTES   33554432 (payload and reply-capacity limit;
//                                           65536 until a peer is trusted)
//   HelloMs        HVK_MC_HELLO_MS          10000: TLS handshake and hello, from the accept
//   FrameStallMs   HVK_MC_FRAME_STALL_MS    30000: a frame whose bytes stop arriving this
//                                           long closes its connection
//   KeepAliveMs    HVK_MC_KEEPALIVE_MS      20000: a link quiet this long gets a keep-alive;
//                                           a peer silent for three periods is closed
//   FrameMinRate   HVK_MC_FRAME_MIN_RATE    1093 bytes a second: a frame must also arrive
//                                           at this average rate (64 KiB within a minute),
//                                           counted from its first byte
//   LoginMs        HVK_MC_LOGIN_MS          60000: a connection a peer opened that is not
//                                           trusted this long after its hello is closed (a
//                                           console that has not logged in, a computer no
//                                           pin or first check-in vouched for)
//   UntrustedPerSource                      64: connections from one source address that
//                  HVK_MC_UNTRUSTED_PER_SOURCE  said hello but are not trusted (no pin, no
//                                           login); more are refused at the hello
//   FileDescriptorReserve                   64: descriptors no connection takes (the
//                  HVK_MC_FILE_DESCRIPTOR_RESERVE  process's own files); at the bound the
//                                           oldest connection not trusted makes room for
//                                           a new one (even one still in its handshake,
//                                           but no console that said hello within the
//                                           consoles' share), or the new one is closed
//   DescriptorReserve                       128: descriptors kept from connections that are
//                  HVK_MC_DESCRIPTOR_RESERVE    not trusted and from peers other than
//                                           consoles; at the bound the oldest untrusted
//                                           peer that said another hello makes room for a
//                                           new connection, and other peers are refused at
//                                           their hello; consoles that said hello and have
//                                           not logged in yet are closed for it only past
//                                           DescriptorReserve - FileDescriptorReserve of
//                                           them; never less than FileDescriptorReserve
//   HelloPendingPerSource                   32: connections from one source address that
//                  HVK_MC_HELLO_PENDING_PER_SOURCE  have not finished their hello; more are
//                                           closed at once
//   HandlerThreads HVK_MC_HANDLER_THREADS   64: threads for the handlers of connections that
//                                           peers opened (more work waits in a queue); a
//                                           connection runs at most a quarter of them at
//                                           once. Connections this process opened have
//                                           threads of their own (see MsgCenter.h).
//   AddressRate    HVK_MC_ADDRESS_RATE      50: handshakes and frames a second that one
//                                           source address may cause while nothing
//                                           vouches for its peers (see AddressRate.h)
//   AddressBurst   HVK_MC_ADDRESS_BURST     200: as many of them at once
//   StrangerHandshakes                      200: TLS handshakes a second that connections
//                  HVK_MC_STRANGER_HANDSHAKES  from addresses no trusted peer came from may
//                                           start, all together; twice as many at once
//                                           (see StrangerHandshakes.h)
//
// The times may be shortened for tests (from 100 ms).
//
// The peer's id lives in <DataFolder>/HostId.ini ([Host] Id), made once. A centre that
// listens writes the address it really listens on to <DataFolder>/listen-<role>.txt
// ("127.0.0.1:4700"), so that a test that asked for port 0 can read it back.
#include "CenterSettings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "FrameFormat.h"
#include "KstString.h"
#include "hvkos/DataFolder.h"
#include "hvkos/Guid.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace hvkmc {

namespace {

constexpr size_t kMaxIdUnits = 30;

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8(s); }

std::string Lower(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The value of a key: the environment first, then the file; empty when neither has one.
std::string Value(const std::string& path, const char16_t* key, const char* env)
{
    const char* e = std::getenv(env);
    if (e && *e) {
        return Trim(e);
    }
    return Trim(Narrow(hvkos::IniReadString(path, u"msgcenter", key, std::u16string())));
}

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    if (text.empty() || text.size() > 12) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) {
        return false;
    }
    out = v;
    return true;
}

bool IsIPv4(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool IsIdText(const std::u16string& id)
{
    if (id.empty() || id.size() > kMaxIdUnits) {
        return false;
    }
    for (char16_t c : id) {
        bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                  c == u'-' || c == u'_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::u16string NewId()
{
    std::u16string guid = hvkos::NewGuidText();
    std::u16string hex;
    for (char16_t c : guid) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) {
            hex.push_back(c);
        }
    }
    if (hex.size() > kMaxIdUnits) {
        hex.resize(kMaxIdUnits);
    }
    return hex;
}

}  // namespace

const char* RoleName(CenterRole role)
{
    switch (role) {
    case CenterRole::Server:
        return "server";
    case CenterRole::Agent:
        return "agent";
    default:
        return "console";
    }
}

bool LoadCenterSettings(const std::string& path, CenterSettings& s, std::string& error)
{
    s = CenterSettings();
    std::string role = Lower(Value(path, u"Role", "HVK_MC_ROLE"));
    if (role.empty() || role == "console" || role == "manager") {
        s.role = CenterRole::Console;
    } else if (role == "server") {
        s.role = CenterRole::Server;
    } else if (role == "agent" || role == "client") {
        s.role = CenterRole::Agent;
    } else {
        error = "unknown Role '" + role + "'";
        return false;
    }
    s.listen = s.role != CenterRole::Console;
    std::string listen = Value(path, u"Listen", "HVK_MC_LISTEN");
    if (!listen.empty()) {
        if (listen == "1" || Lower(listen) == "true" || Lower(listen) == "yes") {
            s.listen = true;
        } else if (listen == "0" || Lower(listen) == "false" || Lower(listen) == "no") {
            s.listen = false;
        } else {
            error = "Listen must be 0 or 1";
            return false;
        }
    }
    std::string address = Value(path, u"ListenAddress", "HVK_MC_LISTEN_ADDRESS");
    if (!address.empty()) {
        if (!IsIPv4(address)) {
            error = "ListenAddress '" + address + "' is no IPv4 address";
            return false;
        }
        s.listenAddress = address;
    }
    s.listenPort = s.role == CenterRole::Server ? 4700 : (s.role == CenterRole::Agent ? 4698 : 0);
    std::string port = Value(path, u"ListenPort", "HVK_MC_LISTEN_PORT");
    if (!port.empty()) {
        uint64_t v = 0;
        if (!ParseUnsigned(port, 65535, v)) {
            error = "ListenPort '" + port + "' is no port";
            return false;
        }
        s.listenPort = static_cast<uint16_t>(v);
    }
    std::string source = Value(path, u"SourceAddress", "HVK_MC_SOURCE_ADDRESS");
    if (!source.empty()) {
        if (!IsIPv4(source)) {
            error = "SourceAddress '" + source + "' is no IPv4 address";
            return false;
        }
        s.sourceAddress = source;
    } else if (s.listen && s.listenAddress != "0.0.0.0") {
        s.sourceAddress = s.listenAddress;
    }
    s.dataFolder = Value(path, u"DataFolder", "HVK_MC_DATA_FOLDER");
    s.identityFolder = Value(path, u"IdentityFolder", "HVK_MC_IDENTITY_FOLDER");
    std::string max = Value(path, u"MaxFrameBytes", "HVK_MC_MAX_FRAME_BYTES");
    s.maxPayload = kDefaultMaxPayload;
    struct Number {
        const char16_t* key;
        const char* env;
        uint32_t minimum;
        uint32_t* out;
    };
    const Number numbers[] = {
        {u"HelloMs", "HVK_MC_HELLO_MS", 100, &s.helloMs},
        {u"FrameStallMs", "HVK_MC_FRAME_STALL_MS", 100, &s.frameStallMs},
        {u"KeepAliveMs", "HVK_MC_KEEPALIVE_MS", 100, &s.keepAliveMs},
        {u"FrameMinRate", "HVK_MC_FRAME_MIN_RATE", 1, &s.frameMinBytesPerSecond},
        {u"LoginMs", "HVK_MC_LOGIN_MS", 100, &s.loginMs},
        {u"HelloPendingPerSource", "HVK_MC_HELLO_PENDING_PER_SOURCE", 1, &s.helloPendingPerSource},
        {u"UntrustedPerSource", "HVK_MC_UNTRUSTED_PER_SOURCE", 1, &s.untrustedPerSource},
        {u"FileDescriptorReserve", "HVK_MC_FILE_DESCRIPTOR_RESERVE", 8, &s.fileDescriptorReserve},
        {u"DescriptorReserve", "HVK_MC_DESCRIPTOR_RESERVE", 8, &s.descriptorReserve},
        {u"HandlerThreads", "HVK_MC_HANDLER_THREADS", 4, &s.handlerThreads},
        {u"AddressRate", "HVK_MC_ADDRESS_RATE", 1, &s.addressRatePerSecond},
        {u"AddressBurst", "HVK_MC_ADDRESS_BURST", 1, &s.addressBurst},
        {u"StrangerHandshakes", "HVK_MC_STRANGER_HANDSHAKES", 1, &s.strangerHandshakesPerSecond},
    };
    for (const Number& n : numbers) {
        std::string text = Value(path, n.key, n.env);
        if (text.empty()) {
            continue;
        }
        uint64_t v = 0;
        if (!ParseUnsigned(text, 0x7fffffff, v) || v < n.minimum) {
            error = Narrow(n.key) + " '" + text + "' must be a number from " + std::to_string(n.minimum);
            return false;
        }
        *n.out = static_cast<uint32_t>(v);
    }
    s.descriptorReserve = std::max(s.descriptorReserve, s.fileDescriptorReserve);
    if (!max.empty()) {
        uint64_t v = 0;
        if (!ParseUnsigned(max, 0x7fffffff, v) || v < 1024) {
            error = "MaxFrameBytes '" + max + "' must be a number from 1024";
            return false;
        }
        s.maxPayload = static_cast<uint32_t>(v);
    }
    return true;
}

std::string ResolveConfigPath(const std::u16string& configFile)
{
    std::string name = Narrow(configFile);
    if (name.empty() || name[0] == '/') {
        return name;
    }
    return hvkos::ProgramFolder() + "/" + name;
}

std::u16string LoadOrCreateHostId(const std::string& folderIn)
{
    std::string folder = folderIn.empty() ? hvkos::ProductDataFolder() : folderIn;
    if (folder.empty() || !hvkos::CreatePrivateFolder(folder)) {
        return std::u16string();
    }
    const std::string file = folder + "/HostId.ini";
    // Two processes that start together on one folder must agree on one id.
    int lock = ::open((folder + "/HostId.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
    }
    std::u16string id = hvkos::IniReadString(file, u"Host", u"Id", std::u16string());
    if (!IsIdText(id)) {
        id = NewId();
        if (!hvkos::IniWriteString(file, u"Host", u"Id", id.c_str())) {
            id.clear();
        }
    }
    if (lock >= 0) {
        ::flock(lock, LOCK_UN);
        ::close(lock);
    }
    return id;
}

std::u16string PeerNameFor(CenterRole role, const std::u16string& id)
{
    switch (role) {
    case CenterRole::Server:
        return u"{server}" + id;
    case CenterRole::Console:
        return u"{manager}" + id;
    default:
        return id;
    }
}

}  // namespace hvkmc
