// 100,000 seeded, mutated requests at each role: no crash, no reply outside its room, and
// both roles serve a good request afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "NetTokenAgent.h"
#include "NetTokenService.h"
#include "TokenRequest.h"
#include "TokenTestSupport.h"
#include "hvktest/Environment.h"
#include "hvktest/ScriptedCentre.h"
#include "hvktest/TempFolder.h"

using namespace nettoken;
using namespace tokentest;

namespace {

constexpr int kRequests = 100000;
const std::u16string kSelf = u"F0220000000000000000000000F022";

// A good request of the role, then random changes: bytes flipped, cut, grown, the length
// fields and the command rewritten; the type and the reply length sometimes wrong too.
struct Mutator {
    std::mt19937 random;
    explicit Mutator(uint32_t seed) : random(seed) {}
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random() % n); }

    std::vector<uint8_t> Next(bool forwarded, uint32_t& type, uint32_t& replyBytes)
    {
        type = Below(3);
        const std::u16string name = Below(8) == 0 ? std::u16string(Below(300), u'N') : u"Token" + std::u16string(Below(4), u'x');
        std::vector<uint8_t> r = forwarded ? ForwardedRequest(type, kSelf, name) : LocalRequest(type, name);
        const uint32_t changes = Below(5);
        for (uint32_t i = 0; i < changes; ++i) {
            switch (Below(6)) {
            case 0:
                if (!r.empty()) r[Below(static_cast<uint32_t>(r.size()))] ^= static_cast<uint8_t>(1u << Below(8));
                break;
            case 1:
                r.resize(Below(static_cast<uint32_t>(r.size()) + 1));
                break;
            case 2:
                r.resize(r.size() + Below(64), static_cast<uint8_t>(random()));
                break;
            case 3:
                PutU32(r, forwarded ? 84 : 4, Below(4) == 0 ? 0xffffffffu : Below(1024));
                break;
            case 4:
                PutU32(r, 0, Below(5));
                break;
            default:
                type = Below(6) == 0 ? random() : Below(4);
                break;
            }
        }
        replyBytes = Below(10) == 0 ? Below(16) : 4;
        return r;
    }
};

}  // namespace

TEST(TokenFuzz, BothRolesKeepServing)
{
    // Silence: refusals would write some hundred thousand log lines.
    hvktest::TempFolder noModules("hvk-token-fuzz-");
    hvktest::ScriptedCentre centre;
    centre.checkConnection = [](uint64_t connection, const NETHOSTID*) -> RESULT64 {
        return connection == 1 ? 0 : hvktest::ScriptedCentre::NoPeer();
    };
    centre.addressOf = [](uint64_t) { return std::u16string(u"127.0.3.23"); };
    centre.localHostId = [](NETHOSTID* id) -> RESULT64 {
        *id = hvktest::ScriptedCentre::Id(kSelf);
        return 0;
    };
    auto* service = new CHVKNetToken(&centre, 0);
    auto* agent = new CHVKNetTokenAgent(&centre, [] { return std::vector<std::u16string>{u"127.0.3.23"}; });
    centre.Connect(1, u"PROGRAM0000000000000000000001");
    // The agent's forwards reach the service as the centre would hand them over.
    centre.send = [&](const hvktest::ScriptedCentre::Send& s, void* reply, uint32_t* replyBytes) -> RESULT64 {
        return service->OnCall(1, s.module, s.type, reinterpret_cast<const char16_t*>(s.data.data()),
                               static_cast<uint32_t>(s.data.size()), static_cast<char16_t*>(reply), replyBytes);
    };
    {
        hvktest::EnvironmentScope quiet("HVK_MODULE_DIR", noModules.Path());
        for (bool forwarded : {false, true}) {
            Mutator mutate(forwarded ? 0x70ce2u : 0x70ce1u);
            IFuncLocalImp* role = forwarded ? static_cast<IFuncLocalImp*>(service) : agent;
            for (int i = 0; i < kRequests; ++i) {
                uint32_t type = 0, replyBytes = 0;
                std::vector<uint8_t> request = mutate.Next(forwarded, type, replyBytes);
                std::vector<uint8_t> room(replyBytes + 8, 0xa5);
                const uint32_t capacity = replyBytes;
                ASSERT_EQ(role->OnCall(mutate.Below(3), 50, type, reinterpret_cast<const char16_t*>(request.data()),
                                       static_cast<uint32_t>(request.size()),
                                       reinterpret_cast<char16_t*>(room.data()), &replyBytes),
                          0u);
                for (size_t b = capacity; b < room.size(); ++b) {
                    ASSERT_EQ(room[b], 0xa5) << "written past the reply room, request " << i;
                }
            }
        }
    }
    // Both still serve: once what the fuzz took has expired (it may hold as many tokens as
    // one holder may), a take, and a close by its owner.
    for (int tick = 0; tick < 1000 && service->TokenCount() > 0; ++tick) {
        service->AgeOnce();
    }
    const std::vector<uint8_t> take = LocalRequest(TOKEN_CMD_GET, u"After-The-Fuzz");
    int32_t answer = kUntouched;
    uint32_t replyBytes = 4;
    EXPECT_EQ(agent->OnCall(1, 50, TOKEN_CMD_GET, reinterpret_cast<const char16_t*>(take.data()),
                            static_cast<uint32_t>(take.size()), reinterpret_cast<char16_t*>(&answer), &replyBytes),
              0u);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(service->DoCommand(u"after-the-fuzz", kSelf, TOKEN_CMD_CLOSE), 1);
    agent->Release();
    service->Release();
}
