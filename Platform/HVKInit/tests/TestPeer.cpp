// A message-centre peer for the multi-process tests. It binds HVKInit.so like the real
// programs do, takes its settings from the environment (HVK_MC_*), and is driven by
// line commands on stdin; it reports on stdout, one line per event.
//
// Handlers (module 7, the test module):
//   type 1 echo: the request bytes back (cut to the capacity)
//   type 2 failure with a reply: writes "failed but answered" and returns 0x...e2
//   type 3 over-claim: fills the buffer and claims 100 bytes more than its capacity
//   type 4 nested: calls module 7 type 1 back on the same connection with the request,
//          and answers with what came back
//   type 5 slow: sleeps the number of milliseconds given as decimal text, then echoes
//   type 6 no reply: returns 0x...e6 and writes nothing
//   type 7 zeros: fills its whole capacity with zero bytes (a 4-byte "refused" answer)
//   type 8 delayed echo: the request bytes back once as many milliseconds have passed as
//          the decimal text says (DelayReply)
//   type 9 needs: a reply of as many 'y' bytes as the decimal text says; a smaller capacity
//          is filled with 'y', the length claimed and 0x160021 returned
// Module 5 stands for an agent's join: type 7 with the body "ok" promotes the connection
// (a join candidate) and answers the code of that; any other body fails with 0x...e5.
// Every module 5 call is recorded: "JOIN <type> <connection> <hex>".
// Module 8 and 255 and 100 record posts: "POST <module> <type> <bytes> <hex>".
// Connection call-backs: "CONNECT <name> <id>" and "DISCONNECT <name> <id>".
//
// Commands: connect ADDR PORT | addconnect ADDR PORT | cts ADDR PORT | check ID |
//           disconnect ID | call TARGET MODULE TYPE CAPACITY HEX |
//           callto ID MODULE TYPE CAPACITY HEX | post TARGET MODULE TYPE HEX | localid |
//           default | ip ID | fp | key ID | pin NAME FP | unpin NAME | login ID 0|1 |
//           stop | quit
// TARGET "-" is the default peer, "@self" the own id. HEX "-" is no body.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "IMsgCenter.h"
#include "IMsgCenterTrust.h"
#include "KstString.h"
#include "ModuleBinding.h"

namespace {

std::mutex g_out;
IMsgCenterImp* g_centre = nullptr;
IMsgCenterTrust* g_trust = nullptr;
// MC_PEER_QUIET=1: no event lines (a test that does not read them must not fill the pipe).
const bool g_quiet = std::getenv("MC_PEER_QUIET") != nullptr;

void Event(const std::string& line)
{
    if (!g_quiet) {
        std::lock_guard<std::mutex> lock(g_out);
        std::cout << line << std::endl;
    }
}

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << line << std::endl;
}

std::string Hex(const void* data, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out.empty() ? "-" : out;
}

std::string Unhex(const std::string& text)
{
    std::string out;
    if (text == "-") {
        return out;
    }
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string Code(RESULT64 r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(r));
    return buf;
}

std::string Name(const NETHOSTID& id)
{
    size_t n = 0;
    while (n < 40 && id.id[n]) {
        ++n;
    }
    std::string s = Utf16ToUtf8(std::u16string(id.id, n));
    return s.empty() ? "-" : s;
}

NETHOSTID Target(const std::string& text, bool& none)
{
    NETHOSTID id;
    std::memset(&id, 0, sizeof id);
    none = text == "-";
    if (text == "@self") {
        g_centre->GetLocalHostId(&id);
    } else if (!none) {
        std::u16string w = Utf8ToUtf16(text);
        std::memcpy(id.id, w.data(), std::min<size_t>(w.size(), 39) * 2);
    }
    return id;
}

class TestHandler : public IFuncLocalImp {
public:
    TestHandler() : IFuncLocalImp(7) {}
    RESULT64 OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json, uint32_t bytes,
                    char16_t* reply, uint32_t* replyBytes) override
    {
        const auto* in = reinterpret_cast<const uint8_t*>(json);
        // The centre keeps a zero unit after every payload for text readers.
        if (bytes && (in[bytes] != 0 || in[bytes + 1] != 0)) {
            return 0xbad0001;
        }
        auto* out = reinterpret_cast<uint8_t*>(reply);
        const uint32_t cap = replyBytes ? *replyBytes : 0;
        switch (type) {
        case 1: {
            uint32_t n = std::min(bytes, cap);
            if (n) std::memcpy(out, in, n);
            if (replyBytes) *replyBytes = n;
            return 0;
        }
        case 2: {
            const char text[] = "failed but answered";
            uint32_t n = std::min<uint32_t>(sizeof text - 1, cap);
            if (n) std::memcpy(out, text, n);
            if (replyBytes) *replyBytes = n;
            return 0x7e20002;
        }
        case 3:
            if (cap) std::memset(out, 'x', cap);
            if (replyBytes) *replyBytes = cap + 100;
            return 0;
        case 4: {
            uint8_t back[4096];
            uint32_t backBytes = sizeof back;
            RESULT64 r = g_centre->SendSyncMsgTo(7, 1, connection, json, bytes, back, &backBytes, 30);
            if (r != 0) {
                return r;
            }
            uint32_t n = std::min(backBytes, cap);
            if (n) std::memcpy(out, back, n);
            if (replyBytes) *replyBytes = n;
            return 0;
        }
        case 5: {
            std::string ms(reinterpret_cast<const char*>(in), bytes);
            Event("SLOW " + ms);  // the call is in the handler: a test may now act on it
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
            uint32_t n = std::min(bytes, cap);
            if (n) std::memcpy(out, in, n);
            if (replyBytes) *replyBytes = n;
            return 0;
        }
        case 6:
            return 0x7e60001;
        case 7:
            if (cap) std::memset(out, 0, cap);
            if (replyBytes) *replyBytes = cap;
            return 0;
        case 8: {
            std::string ms(reinterpret_cast<const char*>(in), bytes);
            RESULT64 r = g_trust->DelayReply(static_cast<uint32_t>(std::atoi(ms.c_str())));
            uint32_t n = std::min(bytes, cap);
            if (n) std::memcpy(out, in, n);
            if (replyBytes) *replyBytes = n;
            return r;
        }
        case 9: {
            std::string text(reinterpret_cast<const char*>(in), bytes);
            const uint32_t needed = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
            if (cap < needed) {
                if (cap) std::memset(out, 'y', cap);
                if (replyBytes) *replyBytes = needed;
                return 0x160021;
            }
            if (needed) std::memset(out, 'y', needed);
            if (replyBytes) *replyBytes = needed;
            return 0;
        }
        default:
            return 0x7ff0002;
        }
    }
};

class PostRecorder : public IFuncLocalImp {
public:
    explicit PostRecorder(uint32_t module) : IFuncLocalImp(module) {}
    RESULT64 OnCall(uint64_t, uint32_t module, uint32_t type, const char16_t* json, uint32_t bytes, char16_t*,
                    uint32_t*) override
    {
        Event("POST " + std::to_string(module) + " " + std::to_string(type) + " " + std::to_string(bytes) + " " +
            Hex(json, bytes));
        return 0;
    }
};

class JoinHandler : public IFuncLocalImp {
public:
    JoinHandler() : IFuncLocalImp(5) {}
    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes, char16_t*,
                    uint32_t*) override
    {
        Event("JOIN " + std::to_string(type) + " " + std::to_string(connection) + " " + Hex(json, bytes));
        if (type == 7 && std::string(reinterpret_cast<const char*>(json), bytes) == "ok") {
            return g_trust->PromoteCandidate(connection);
        }
        return 0x75e50001;
    }
};

class StateRecorder : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN c) override { Event("CONNECT " + Name(c.host) + " " + std::to_string(c.connection)); }
    void OnDisconnect(NETHOSTCONN c) override
    {
        Event("DISCONNECT " + Name(c.host) + " " + std::to_string(c.connection));
    }
};

}  // namespace

int main()
{
    auto* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (!init) {
        Say("FATAL no HVKInit");
        return 2;
    }
    RESULT64 r = init->Init(u"mc_test_peer.ini");
    if (r != 0) {
        Say("FATAL init " + Code(r));
        return 3;
    }
    INetBuilder* builder = init->GetNetBuilder();
    g_centre = builder->GetMsgCenter();
    g_trust = static_cast<IMsgCenterTrust*>(LoadImp("HVKInit.dll", "GetTrustImp"));
    if (!g_trust) {
        Say("FATAL no trust interface");
        return 2;
    }
    auto* handler = new TestHandler();
    builder->RegisterFuncLocal(handler);
    handler->Release();
    auto* join = new JoinHandler();
    builder->RegisterFuncLocal(join);
    join->Release();
    for (uint32_t m : {8u, 100u, 255u}) {
        auto* rec = new PostRecorder(m);
        builder->RegisterFuncLocal(rec);
        rec->Release();
    }
    auto* states = new StateRecorder();
    g_centre->RegisterHostStateCallBack(states);
    states->Release();

    NETHOSTID self;
    g_centre->GetLocalHostId(&self);
    std::string listen = "0";
    if (const char* data = std::getenv("HVK_MC_DATA_FOLDER")) {
        for (const char* role : {"server", "agent", "console"}) {
            FILE* f = std::fopen((std::string(data) + "/listen-" + role + ".txt").c_str(), "r");
            if (f) {
                char buf[64] = {};
                if (std::fgets(buf, sizeof buf, f)) {
                    listen = buf;
                    listen.erase(listen.find_last_not_of("\r\n") + 1);
                    listen = listen.substr(listen.rfind(':') + 1);
                }
                std::fclose(f);
            }
        }
    }
    Say("READY " + listen + " " + Name(self));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "connect" || cmd == "cts" || cmd == "addconnect") {
            std::string addr;
            unsigned port = 0;
            in >> addr >> port;
            NETHOSTID peer;
            std::memset(&peer, 0, sizeof peer);
            uint64_t conn = 0;
            std::u16string w = Utf8ToUtf16(addr);
            const auto p = static_cast<uint16_t>(port);
            if (cmd == "connect") {
                r = builder->Connect(w.c_str(), p, &peer, &conn);
            } else if (cmd == "cts") {
                r = builder->ConnectToServer(w.c_str(), p, &peer, &conn);
            } else {
                r = g_trust->ConnectForAdd(w.c_str(), p, &peer, &conn);
            }
            const char* tag = cmd == "connect" ? "CONNECTED " : (cmd == "cts" ? "CTS " : "ADDCONNECTED ");
            Say(tag + Code(r) + " " + Name(peer) + " " + std::to_string(conn));
        } else if (cmd == "check") {
            uint64_t id = 0;
            in >> id;
            Say("CHECK " + Code(g_centre->CheckConnection(id, nullptr)));
        } else if (cmd == "disconnect") {
            uint64_t id = 0;
            in >> id;
            Say("DISCONNECTED " + Code(builder->Disconnect(id)));
        } else if (cmd == "call" || cmd == "callto") {
            std::string target, hex;
            uint32_t module = 0, type = 0, cap = 0;
            in >> target >> module >> type >> cap >> hex;
            std::string body = Unhex(hex);
            std::string reply(cap, '\0');
            uint32_t replyBytes = cap;
            if (cmd == "call") {
                bool none = false;
                NETHOSTID t = Target(target, none);
                r = g_centre->SendSyncMsg(module, type, none ? nullptr : &t, none ? nullptr : &t, body.data(),
                                          static_cast<uint32_t>(body.size()), &reply[0], &replyBytes, 30);
            } else {
                r = g_centre->SendSyncMsgTo(module, type, std::stoull(target), body.data(),
                                            static_cast<uint32_t>(body.size()), &reply[0], &replyBytes, 30);
            }
            Say("CALL " + Code(r) + " " + std::to_string(replyBytes) + " " + Hex(reply.data(), std::min<size_t>(replyBytes, cap)));
        } else if (cmd == "post") {
            std::string target, hex;
            uint32_t module = 0, type = 0;
            in >> target >> module >> type >> hex;
            std::string body = Unhex(hex);
            bool none = false;
            NETHOSTID t = Target(target, none);
            r = g_centre->PostMsg(module, type, none ? nullptr : &t, none ? nullptr : &t, body.data(),
                                  static_cast<uint32_t>(body.size()));
            Say("POSTED " + Code(r));
        } else if (cmd == "localid") {
            NETHOSTID id;
            r = g_centre->GetLocalHostId(&id);
            Say("LOCALID " + Code(r) + " " + Name(id));
        } else if (cmd == "default") {
            NETHOSTID id;
            uint64_t conn = 0;
            RESULT64 a = g_centre->GetDefaultPeer(&id);
            RESULT64 b = g_centre->GetDefaultConnection(&conn);
            Say("DEFAULT " + Code(a) + " " + (a ? std::string("-") : Name(id)) + " " + Code(b) + " " +
                std::to_string(conn));
        } else if (cmd == "ip") {
            uint64_t id = 0;
            in >> id;
            char16_t ip[18] = {};
            r = g_centre->QueryIPByConn(id, ip);
            Say("IP " + Code(r) + " " + (r ? std::string("-") : Utf16ToUtf8(std::u16string(ip))));
        } else if (cmd == "fp") {
            char fp[kFingerprintChars] = {};
            r = g_trust->GetLocalFingerprint(fp);
            Say("FP " + Code(r) + " " + std::string(fp));
        } else if (cmd == "key") {
            uint64_t id = 0;
            in >> id;
            PEERKEYINFO info;
            r = g_trust->GetConnectionKey(id, &info);
            char flags[16];
            std::snprintf(flags, sizeof flags, "%x", info.flags);
            Say("KEY " + Code(r) + " " + (info.fingerprint[0] ? std::string(info.fingerprint) : std::string("-")) +
                " " + std::to_string(info.state) + " " + flags);
        } else if (cmd == "pin" || cmd == "unpin") {
            std::string name, fp;
            in >> name >> fp;
            std::u16string w = Utf8ToUtf16(name);
            r = cmd == "pin" ? g_trust->SetPin(w.c_str(), fp.c_str()) : g_trust->ClearPin(w.c_str());
            Say((cmd == "pin" ? "PIN " : "UNPIN ") + Code(r));
        } else if (cmd == "login") {
            uint64_t id = 0;
            int on = 0;
            in >> id >> on;
            Say("LOGIN " + Code(g_trust->SetConsoleLogin(id, on != 0)));
        } else if (cmd == "stop") {
            Say("STOPPED " + Code(g_centre->Stop()));
        } else if (cmd == "quit") {
            break;
        } else if (!cmd.empty()) {
            Say("UNKNOWN " + cmd);
        }
    }
    g_centre->Stop();
    g_centre->UnregisterHostStateCallBack(states);
    g_trust->Release();
    g_centre->Release();
    builder->Release();
    init->Release();
    Say("BYE");
    return 0;
}
