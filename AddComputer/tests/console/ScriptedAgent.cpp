// A scripted managed computer for the console's loopback tests: its own message centre
// (role agent, listening on a 127.0.0.x address), which answers the server's add request
// by registering on that connection, and which checks in, reports its state or goes away
// when the test tells it to on its standard input.
//
//   console_test_agent <server address> <server port> <cpu entries>
//
// Commands (one per line): "connect", "checkin <cpu entries>", "state <net state>",
// "quit". Each is answered with one line "ok <code>". At start: "ready <host id>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "IMsgCenter.h"
#include "Json.h"
#include "KstString.h"
#include "ModuleBinding.h"

namespace {

// Runs a message centre that works from two sides: main turns input lines into requests to the
// server, while AgentHandler answers the calls the centre delivers. Both build their JSON from the
// two globals here, which main sets before it registers the handler. The ready line and each
// answer are flushed at once, because output to a pipe would otherwise stay in the buffer while
// the test waits for it.
std::string g_hostId;
uint32_t g_cpuEntries = 3;

// The index keeps the keys distinct; equal keys would collapse into one entry. The count therefore
// sets how large the CPUs part of a message gets, and 0 still gives an object.
JsonValue Cpus(uint32_t entries)
{
    JsonValue cpus = JsonValue::object();
    for (uint32_t i = 0; i < entries; ++i) {
        cpus["Scripted processor model number " + std::to_string(i) + " @ 3.00GHz"] = 2;
    }
    return cpus;
}

class AgentHandler : public IFuncLocalImp {
public:
    explicit AgentHandler(IMsgCenterImp* centre) : IFuncLocalImp(5), m_centre(centre) {}

    // For type 7 the registration is sent and answered inside this call, so the reply to the add
    // request already carries its outcome. Types other than 7 and 30 return 0 and leave the reply
    // buffer and its size untouched.
    RESULT64 OnCall(uint64_t connection, uint32_t, uint32_t type, const char16_t* json, uint32_t bytes,
                    char16_t* reply, uint32_t* replyBytes) override
    {
        try {
            if (type != 7 && type != 30) {
                return 0;
            }
            JsonValue answer = JsonValue::object();
            if (type == 7) {
                JsonValue request;
                JsonParseBytes(request, json, bytes);
                JsonValue reg = JsonValue::object();
                reg["HOSTID"] = g_hostId;
                reg["OSVersion"] = 13;
                reg["IP"] = "127.0.0.46";
                reg["ComputerName"] = "AGENT46";
                // The credentials of the add request go back as they came; a missing one becomes
                // an empty string.
                reg["UserName"] = request.value("user", std::string());
                reg["UserKey"] = request.value("password", std::string());
                reg["mac"] = "00-11-22-33-44-46";
                reg["state"] = 0;
                reg["KVRV"] = 13;
                reg["KVVersion"] = "13.0";
                reg["KVHDID"] = "HD-46";
                reg["MemorySize"] = "15.94G";
                reg["CPUs"] = Cpus(g_cpuEntries);
                std::u16string text = JsonDump(reg);
                char16_t buffer[128] = {};
                // Sizes passed to the centre are in bytes, not characters: 128 char16_t units make
                // 256 here, and text lengths are doubled for the same reason. The call replaces
                // this capacity with the length received.
                uint32_t got = sizeof(buffer);
                RESULT64 rc = m_centre->SendSyncMsgTo(5, 8, connection, text.data(),
                                                      static_cast<uint32_t>(text.size() * 2), buffer,
                                                      &got, 100);
                JsonValue registered;
                // A failed send keeps its own code. Only after a delivered message does the
                // server's ErrorCode decide, and an answer without that field counts as 0.
                if (rc == 0 && JsonParseBytes(registered, buffer, got)) {
                    rc = registered.value("ErrorCode", uint64_t(0));
                }
                answer["id"] = g_hostId;
                answer["ErrorCode"] = rc;
            } else {
                answer["ErrorCode"] = 0;  // every account passes the logon check here
            }
            std::u16string text = JsonDump(answer);
            if (reply != nullptr && replyBytes != nullptr) {
                // Never writes past the caller's capacity: with room for 20 bytes and a text of
                // 30, 20 are copied and 20 is reported.
                uint32_t n = std::min<uint32_t>(*replyBytes, static_cast<uint32_t>(text.size() * 2));
                std::memcpy(reply, text.data(), n);
                *replyBytes = n;
            }
            return 0;
        } catch (...) {
            // Keeps exceptions, such as one from a JSON field of the wrong type, from leaving the
            // callback.
            return 1;
        }
    }

private:
    // Borrowed: main holds the reference and releases the centre after this handler.
    IMsgCenterImp* m_centre;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_test_agent <server address> <server port> <cpu entries>\n");
        return 2;
    }
    std::u16string server = Utf8ToUtf16(argv[1]);
    uint16_t port = static_cast<uint16_t>(std::atoi(argv[2]));
    g_cpuEntries = static_cast<uint32_t>(std::atoi(argv[3]));

    IHVKInitImp* init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    if (init == nullptr || init->Init(u"console_test_agent.ini") != 0) {
        std::printf("failed init\n");
        return 1;
    }
    INetBuilder* builder = init->GetNetBuilder();
    IMsgCenterImp* centre = builder->GetMsgCenter();
    NETHOSTID id{};
    centre->GetLocalHostId(&id);
    g_hostId = Utf16ToUtf8(std::u16string(id.id));
    AgentHandler* handler = new AgentHandler(centre);
    // Must come before the ready line, since the test may have the server call this agent as soon
    // as it reads that line.
    builder->RegisterFuncLocal(handler);
    std::printf("ready %s\n", g_hostId.c_str());
    std::fflush(stdout);

    std::string line;
    // End of input ends the loop just as "quit" does, so the agent also shuts down when the test
    // closes the pipe.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        // Stays 0 for a line that matches no command, which is thus answered "ok 0".
        RESULT64 rc = 0;
        if (command == "connect") {
            NETHOSTID peer{};
            uint64_t connection = 0;
            rc = builder->ConnectToServer(server.c_str(), port, &peer, &connection);
            // A successful ConnectToServer is not yet taken as a usable connection: the loop polls
            // until a default connection exists and passes CheckConnection. A failed connect skips
            // the wait and reports its code at once.
            for (int i = 0; rc == 0 && i < 600; ++i) {  // up to 30 s
                uint64_t current = 0;
                if (centre->GetDefaultConnection(&current) == 0 && current != 0 &&
                    centre->CheckConnection(current, nullptr) == 0) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } else if (command == "checkin") {
            // A bare "checkin" leaves this value alone, because the stream has nothing more to
            // read, and so repeats the count from the command line.
            uint32_t entries = g_cpuEntries;
            in >> entries;
            // MemorySize differs from the 15.94G sent at registration, so a record updated by the
            // check-in can be told from the registered one.
            JsonValue request = {{"hostId", g_hostId}, {"KVRv", 13}, {"KVVersion", "13.0"},
                                 {"GetIp", false}, {"KVHDID", "HD-46"}, {"OSVersion", 13},
                                 {"ComputerName", "AGENT46"}, {"MemorySize", "31.88G"},
                                 {"CPUs", Cpus(entries)}};
            std::u16string text = JsonDump(request);
            char16_t reply[512] = {};
            uint32_t got = sizeof(reply);
            rc = centre->SendSyncMsg(5, 18, nullptr, nullptr, text.data(),
                                     static_cast<uint32_t>(text.size() * 2), reply, &got, 60);
            JsonValue answer;
            if (rc == 0 && JsonParseBytes(answer, reply, got)) {
                rc = answer.value("ErrorCode", uint64_t(0));
            }
        } else if (command == "state") {
            int state = 0;
            in >> state;
            std::u16string text = JsonDump(JsonValue{{"hostId", g_hostId}, {"netstate", state}});
            // Posted without a reply buffer, so the code printed tells about the posting and not
            // about what the server made of the state.
            rc = centre->PostMsg(5, 24, nullptr, nullptr, text.data(), static_cast<uint32_t>(text.size() * 2));
        } else if (command == "quit") {
            break;
        }
        std::printf("ok %llu\n", static_cast<unsigned long long>(rc));
        std::fflush(stdout);
    }
    // The handler goes first because it calls into the centre; once it is unregistered, the centre
    // can be stopped and released.
    builder->UnregisterFuncLocal(handler);
    handler->Release();
    centre->Stop();
    centre->Release();
    builder->Release();
    init->Release();
    // "quit" leaves the loop before the usual answer, so this line also tells the test that the
    // teardown has finished.
    std::printf("ok 0\n");
    std::fflush(stdout);
    return 0;
}
