// 100,000 seeded, mutated requests at the relay and at the lister: no crash, no write past
// the reply room, and both serve good requests afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "KstString.h"
#include "ListerHarness.h"
#include "RemoteDiskRelay.h"
#include "SystemFixture.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "interfaces/IUIRemoteDiskMgr.h"

using namespace rdtest;
using namespace remotedisk;

namespace {

// Spent on the relay and again on the lister, so one run makes 200,000 calls.
constexpr int kRequests = 100000;

// Good requests of every operation, then random changes to their text: units flipped,
// removed, duplicated, cut; now and then another type, connection or reply room.
class Mutator {
public:
    // The seeds must not be empty, since Next takes an index modulo their count. The test draws
    // its rooms, modules and connections from this generator too, so one more draw anywhere shifts
    // all the requests that follow.
    Mutator(uint32_t seed, std::vector<std::u16string> seeds) : m_random(seed), m_seeds(std::move(seeds)) {}
    // From 0 to n - 1; n must not be 0.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

    std::u16string Next(uint32_t& type)
    {
        std::u16string text = m_seeds[Below(static_cast<uint32_t>(m_seeds.size()))];
        // Drawn apart from the text, so a partition request can go out as a FindClose.
        type = 1 + Below(8);
        const uint32_t changes = Below(4);
        // JSON's own characters, the keys' letters, path parts, and a lone surrogate.
        const char16_t alphabet[] = {u'{', u'}', u'[', u']', u'"', u':', u',', u'\\', u'.', u'0', u'7', u'-', u'e',
                                     u' ', u't', u'f', u'n', u'H', u'P', u'C', u'*', 0xe9, 0xd800, 0};
        // A cut can leave nothing, and Below(0) would divide by zero, so an empty text ends the
        // changes.
        for (uint32_t i = 0; i < changes && !text.empty(); ++i) {
            const size_t at = Below(static_cast<uint32_t>(text.size()));
            switch (Below(5)) {
            case 0:
                // Picks index 0 to 22 of the 24 units, so the closing zero is never drawn.
                text[at] = alphabet[Below(sizeof(alphabet) / 2 - 1)];
                break;
            case 1:
                text.erase(at, 1 + Below(8));
                break;
            case 2:
                text.insert(at, text.substr(at, Below(16)));
                break;
            case 3:
                text.resize(at);
                break;
            default:
                // Nine times in ten a type from 0 to 9, which adds the neighbours 0 and 9 to the
                // eight operations; else any 32-bit value.
                type = Below(10) == 0 ? static_cast<uint32_t>(m_random()) : Below(10);
                break;
            }
        }
        return text;
    }

private:
    std::mt19937 m_random;
    std::vector<std::u16string> m_seeds;
};

// The folder goes into the JSON text as it is, so it must come escaped already. The handles 1 and
// 2 are fixed numbers, not taken from a FindFirst reply.
std::vector<std::u16string> Seeds(const std::u16string& host, const std::u16string& folder)
{
    const std::u16string id = u"\"HostId\":\"" + host + u"\"";
    return {
        u"{" + id + u",\"Path\":\"" + folder + u"\",\"Filter\":\"*.*\",\"FindNum\":100}",
        u"{" + id + u",\"Path\":\"" + folder + u"\",\"Handle\":1,\"FindNum\":3}",
        u"{" + id + u",\"Handle\":2,\"Path\":\"C:\\\\\"}",
        u"{" + id + u",\"DiskIndex\":0}",
        u"{" + id + u"}",
        u"{" + id + u",\"DiskIndex\":1,\"PartitionNum\":100,\"GetSnapshotStatus\":true}",
        u"{" + id + u",\"DiskCount\":2,\"GetSnapshotStatus\":true}",
    };
}

// Each slash becomes two backslashes, which a JSON parser reads as one: /tmp/x is sent as
// C:\\tmp\\x and means C:\tmp\x. Other characters go through unescaped, so the path must hold no
// quote or backslash.
std::u16string Escaped(const std::string& local)
{
    std::u16string out = u"C:";
    for (char16_t c : Utf8ToUtf16(local)) {
        if (c == u'/') out += u"\\\\";
        else out.push_back(c);
    }
    return out;
}

}  // namespace

TEST(RemoteDiskFuzz, ListerAndRelayKeepServing)
{
    hvktest::TempFolder root("hvk-rd-fuzz-root-");
    hvktest::TempFolder tree("hvk-rd-fuzz-tree-");
    hvktest::TempFolder noModules("hvk-rd-fuzz-quiet-");
    ASSERT_TRUE(WriteStandardFixture(root.Path()));
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(hvktest::WriteTextFile(tree.File("entry" + std::to_string(i)), "x"));
    }
    ListerHarness h(root.Path(), std::chrono::milliseconds(50));
    // What the relay lets through reaches an agent that answers with a short reply.
    hvktest::ScriptedCentre service;
    service.peerConnection = [](const NETHOSTID& peer, uint64_t* connection) -> RESULT64 {
        if (std::u16string(peer.id) != kAgentId) return hvktest::ScriptedCentre::NoPeer();
        *connection = 11;
        return 0;
    };
    service.send = [](const hvktest::ScriptedCentre::Send&, void* reply, uint32_t* replyBytes) -> RESULT64 {
        const char16_t text[] = u"{\"DisksNum\":2,\"ErrorCode\":0}";
        // The text takes 58 bytes, 29 units with its terminator. A smaller room gets the needed
        // length back and no text.
        if (*replyBytes < sizeof text) {
            *replyBytes = sizeof text;
            return 0x2010021;
        }
        std::memcpy(reply, text, sizeof text);
        *replyBytes = sizeof text;
        return 0;
    };
    // The predicate turns down connection 0 only, which the loop below draws now and then.
    auto* relay = new CRemoteDiskRelay(&service, [](uint64_t connection) { return connection != 0; });

    const std::vector<std::u16string> seeds = Seeds(kAgentId, Escaped(tree.Path()));
    {
        // Quiet: refusals would write a log line each.
        hvktest::EnvironmentScope quiet("HVK_MODULE_DIR", noModules.Path());
        for (int target = 0; target < 2; ++target) {
            Mutator mutate(0x4d15c0u + target, seeds);
            IFuncLocalImp* handler = target == 0 ? static_cast<IFuncLocalImp*>(relay) : h.lister;
            for (int i = 0; i < kRequests; ++i) {
                uint32_t type = 0;
                const std::u16string text = mutate.Next(type);
                const uint32_t capacity = mutate.Below(20) == 0 ? mutate.Below(64) : 8192;
                // Only the guard after the room is filled: the handlers never read the room.
                const size_t units = capacity / 2 + 8;
                std::unique_ptr<char16_t[]> room(new char16_t[units]);
                // The guard is seven or eight units long: a room of 63 bytes has 39 units and its
                // guard starts at unit 32, after the unit that the room's last byte shares.
                std::fill(room.get() + (capacity + 1) / 2, room.get() + units, char16_t(0x5a5a));
                uint32_t replyBytes = capacity;
                const uint64_t connection = mutate.Below(10) == 0 ? mutate.Below(3) : kServerConnection;
                // The result is not looked at: a refusal is as good as an answer here, and only
                // the guard decides.
                handler->OnCall(connection, mutate.Below(50) == 0 ? 102 : REMOTEDISK_MODULE, type, text.data(),
                                static_cast<uint32_t>(text.size() * 2), room.get(), &replyBytes);
                for (size_t u = (capacity + 1) / 2; u < units; ++u) {
                    ASSERT_EQ(room[u], 0x5a5a) << "written past the room, request " << i;
                }
            }
        }
    }
    // The requests open listings without closing each in turn, so the lister has to keep to its
    // limit by itself.
    EXPECT_LE(h.lister->OpenListings(), CFolderListings::kMaxListings);
    // Both still serve.
    char16_t room[8192] = {};
    uint32_t bytes = sizeof room;
    const std::u16string count = u"{\"HostId\":\"" + std::u16string(kAgentId) + u"\"}";
    // Connection 3 passes the relay's predicate, and the DisksNum of 2 checked below comes from
    // the scripted service.
    ASSERT_EQ(relay->OnCall(3, REMOTEDISK_MODULE, REMOTEDISK_GET_DISK_COUNT, count.data(),
                            static_cast<uint32_t>(count.size() * 2), room, &bytes),
              0u);
    JsonValue reply;
    ASSERT_TRUE(JsonParseBytes(reply, room, bytes));
    EXPECT_EQ(reply["DisksNum"], 2);
    // JsonFromWide takes the plain path, so Escaped is not used here. The count of 12 also shows
    // that the requests before left the folder as it was.
    Answer listing = h.Call(REMOTEDISK_FIND_FIRST, {{"Path", JsonFromWide(u"C:" + Utf8ToUtf16(tree.Path()))}});
    EXPECT_EQ(listing.reply["FindNum"], 12);
    relay->Release();
}
