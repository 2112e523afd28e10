// Who the lister answers: its own server's connection, for this computer's id only.
#include <gtest/gtest.h>

#include "ListerHarness.h"
#include "RemoteDiskCodes.h"
#include "SystemFixture.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvktest/TempFolder.h"
#include "interfaces/IUIRemoteDiskMgr.h"

using namespace rdtest;
using namespace remotedisk;

// One lister serves the whole test while the callbacks of its scripted centre are swapped under
// it, so the order matters: a call that works, then one broken condition at a time, then the
// callbacks put back, then bad requests over the good connection. The last call works again, which
// shows that no refusal left the lister shut.
TEST(ListerGate, AnswersOnlyItsServerForItsOwnId)
{
    hvktest::TempFolder root("hvk-rd-gate-");
    ASSERT_TRUE(WriteStandardFixture(root.Path()));
    ListerHarness h(root.Path());
    // Without this success first, the refusals below could come from a broken fixture rather than
    // from the gate.
    ASSERT_EQ(h.Call(REMOTEDISK_GET_DISK_COUNT, JsonValue::object()).result, 0u);

    struct Case {
        const char* what;
        std::function<void()> change;  // undone by the next case's fresh centre settings
        uint64_t connection;
        RESULT64 code;
    };
    // The name is captured by value because the callback stays in the centre after this helper has
    // returned.
    auto peer = [&](const std::u16string& name) {
        h.centre.defaultPeer = [name](NETHOSTID* p) -> RESULT64 {
            *p = hvktest::ScriptedCentre::Id(name);
            return 0;
        };
    };
    // Each row breaks one condition and leaves the rest good; the first row keeps the centre as it
    // is and calls over connection 8 instead of 7.
    const Case cases[] = {
        {"another connection than the server's", [] {}, kServerConnection + 1, LISTER_E_NOT_SERVER},
        {"no server link", [&] { h.centre.defaultPeer = nullptr; }, kServerConnection, LISTER_E_NOT_SERVER},
        {"a default peer that is no server", [&] { peer(u"{manager}C0N501E"); }, kServerConnection,
         LISTER_E_NOT_SERVER},
        {"another address than the joined server's",
         [&] { h.centre.addressOf = [](uint64_t) { return std::u16string(u"127.0.3.99"); }; }, kServerConnection,
         LISTER_E_NOT_SERVER},
        {"no binding kept", [&] { hvkos::IniWriteString(hvkos::ProductDataFolder() + "/ServerInfo.ini", u"Server", u"ip", nullptr); },
         kServerConnection, LISTER_E_NOT_SERVER},
    };
    for (const Case& c : cases) {
        // Building a harness writes "ServerInfo.ini" again, so a row that removed the address does
        // not spoil the next one.
        ListerHarness fresh(root.Path());
        // These two callbacks are the ones the rows replace; they must be put back before the
        // row's own change, or two faults would overlap.
        h.centre.defaultPeer = fresh.centre.defaultPeer;
        h.centre.addressOf = fresh.centre.addressOf;
        c.change();
        for (uint32_t type = REMOTEDISK_FIND_FIRST; type <= REMOTEDISK_GET_DISK_COUNT; ++type) {
            // The request holds a path, a handle and a disk index at once, so one text serves
            // every type in the loop.
            Answer a = h.Call(type, {{"Path", "C:\\"}, {"Handle", 1}, {"DiskIndex", 0}}, 1 << 16, c.connection);
            EXPECT_EQ(a.result, c.code) << c.what << ", type " << type;
            EXPECT_EQ(a.reply, JsonValue({{"ErrorCode", c.code}})) << c.what;
        }
    }
    // The last row deleted the kept address, and only another harness writes it back; without this
    // the requests below would be refused for the missing binding.
    ListerHarness restored(root.Path());
    h.centre.defaultPeer = restored.centre.defaultPeer;
    h.centre.addressOf = restored.centre.addressOf;
    // The loop also sent REMOTEDISK_FIND_FIRST with a path, so a count of zero shows that a
    // refused call opens no listing.
    EXPECT_EQ(h.lister->OpenListings(), 0u);

    // From its server, but not for this computer, or not a request at all.
    struct Request {
        std::u16string text;
        uint32_t type;
        RESULT64 code;
    };
    // These go through CallText, since Call would add the right "HostId" to an object without one.
    // The second row is this computer's id in small letters: the comparison minds the case.
    // "[1,2]" is valid JSON but no object, and counts as a bad request like the cut-off and the
    // empty text.
    const Request requests[] = {
        {u"{\"HostId\":\"B0000000000000000000000000000B\"}", REMOTEDISK_GET_DISK_COUNT, LISTER_E_OTHER_HOST},
        {u"{\"HostId\":\"a9e17000000000000000000000a9e1\"}", REMOTEDISK_GET_DISK_COUNT, LISTER_E_OTHER_HOST},
        {u"{\"HostId\":\"\"}", REMOTEDISK_GET_DISK_COUNT, LISTER_E_OTHER_HOST},
        {u"{}", REMOTEDISK_GET_DISK_COUNT, LISTER_E_OTHER_HOST},
        {u"[1,2]", REMOTEDISK_GET_DISK_COUNT, E_BAD_REQUEST},
        {u"{\"HostId\":", REMOTEDISK_GET_DISK_COUNT, E_BAD_REQUEST},
        {u"", REMOTEDISK_GET_DISK_COUNT, E_BAD_REQUEST},
        {u"{\"HostId\":\"A9E17000000000000000000000A9E1\"}", 0, E_WRONG_MESSAGE},
        {u"{\"HostId\":\"A9E17000000000000000000000A9E1\"}", 9, E_WRONG_MESSAGE},
    };
    for (const Request& r : requests) {
        Answer a = h.CallText(r.type, r.text);
        EXPECT_EQ(a.result, r.code) << a.reply;
        EXPECT_EQ(a.reply, JsonValue({{"ErrorCode", r.code}}));
    }
    // Another module id is no request of its.
    std::vector<char16_t> room(256, 0);
    // In bytes, not characters: 256 UTF-16 units of two bytes each. The call may overwrite it with
    // the length of the reply.
    uint32_t bytes = 512;
    const std::u16string text = u"{\"HostId\":\"A9E17000000000000000000000A9E1\"}";
    // Called directly because CallText fills in REMOTEDISK_MODULE itself. Connection, type and id
    // are all good here, so only the module id can cause the refusal.
    EXPECT_EQ(h.lister->OnCall(kServerConnection, 104, REMOTEDISK_GET_DISK_COUNT, text.data(),
                               static_cast<uint32_t>(text.size() * 2), room.data(), &bytes),
              E_WRONG_MESSAGE);
    // The fixture has sda, sdb and loop0; the answer of 2 means that the loop device is not
    // counted.
    EXPECT_EQ(h.Call(REMOTEDISK_GET_DISK_COUNT, JsonValue::object()).reply["DisksNum"], 2);
}
