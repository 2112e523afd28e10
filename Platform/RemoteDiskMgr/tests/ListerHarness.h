// The agent's lister with a centre that makes every call come from its server (until the
// test says otherwise), and calls made the way the centre hands them over.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Json.h"
#include "hvktest/ScriptedCentre.h"
#include "lister/RemoteDiskLister.h"

namespace rdtest {

constexpr char16_t kAgentId[] = u"A9E17000000000000000000000A9E1";
constexpr char16_t kServerName[] = u"{server}5E2F00000000000000000001";
constexpr char16_t kServerAddress[] = u"127.0.3.1";
constexpr uint64_t kServerConnection = 7;

struct Answer {
    RESULT64 result = 0;
    JsonValue reply;        // null when nothing was written
    uint32_t replyBytes = 0;
};

class ListerHarness {
public:
    // Writes "ServerInfo.ini" with the server's address into the data folder of the test.
    ListerHarness(const std::string& root, std::chrono::milliseconds idle = std::chrono::minutes(10));
    ~ListerHarness();

    // request gets "HostId" = this computer's id unless it holds one.
    Answer Call(uint32_t type, JsonValue request, uint32_t capacity = 1 << 20,
                uint64_t connection = kServerConnection);
    Answer CallText(uint32_t type, const std::u16string& text, uint32_t capacity = 1 << 20,
                    uint64_t connection = kServerConnection);

    hvktest::ScriptedCentre centre;
    remotedisk::CRemoteDiskLister* lister = nullptr;
};

}  // namespace rdtest
