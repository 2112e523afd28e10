// The console's remote disk interface as the console binds it ("GetRemoteDiskUIImp" of
// RemoteDiskMgr.dll with its centre), over a scripted centre.
#include <gtest/gtest.h>

#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "RemoteDiskUI.h"
#include "hvktest/ScriptedCentre.h"
#include "interfaces/IUIRemoteDiskMgr.h"

namespace {

using Operation = RESULT64 (IUIRemoteDiskMgr::*)(IJBuilder*, IJBuilder**);

IUIRemoteDiskMgr* Bind(IMsgCenterImp* centre)
{
    return static_cast<IUIRemoteDiskMgr*>(LoadImpWithArg(HVK_REMOTE_DISK_MODULE, centre, "GetRemoteDiskUIImp"));
}

// A handler's reply as the centre copies it into the caller's room.
RESULT64 Reply(const std::u16string& text, void* reply, uint32_t* replyBytes, RESULT64 result = 0)
{
    const uint32_t need = static_cast<uint32_t>(text.size() * 2 + 2);
    if (need > *replyBytes) {
        *replyBytes = need;
        return (RESULT64(0x99) << 16) | KIND_BUFFER_TOO_SMALL;
    }
    std::memcpy(reply, text.c_str(), need);
    *replyBytes = need;
    return result;
}

}  // namespace

// Each operation is one request: module 103, the operation's place as its type, the
// request's text, the console's default peer, the operation's time-out.
TEST(RemoteDiskConsole, EachOperationIsItsMessage)
{
    struct Case {
        Operation op;
        uint32_t type;
        uint32_t timeout;
    };
    const Case cases[] = {
        {&IUIRemoteDiskMgr::FindFirst, 1, 30},        {&IUIRemoteDiskMgr::FindNext, 2, 30},
        {&IUIRemoteDiskMgr::FindClose, 3, 30},        {&IUIRemoteDiskMgr::GetPartitionCount, 4, 60},
        {&IUIRemoteDiskMgr::RefreshDisks, 5, 120},    {&IUIRemoteDiskMgr::GetPartitions, 6, 60},
        {&IUIRemoteDiskMgr::GetDisks, 7, 60},         {&IUIRemoteDiskMgr::GetDiskCount, 8, 60},
    };
    hvktest::ScriptedCentre centre;
    centre.send = [](const hvktest::ScriptedCentre::Send& s, void* reply, uint32_t* replyBytes) {
        return Reply(u"{\"ErrorCode\":0,\"Type\":" + Utf8ToUtf16(std::to_string(s.type)) + u"}", reply, replyBytes);
    };
    IUIRemoteDiskMgr* mgr = Bind(&centre);
    ASSERT_NE(mgr, nullptr);
    IJBuilder request;
    JsonSetString(request[u"HostId"], u"A9E17000000000000000000000A9E1");
    JsonSetInt(request[u"DiskIndex"], 3);
    JsonSetNull(request[u"Dropped"]);
    for (const Case& c : cases) {
        IJBuilder* reply = nullptr;
        EXPECT_EQ((mgr->*c.op)(&request, &reply), 0u) << c.type;
        const auto sends = centre.Sends();
        ASSERT_FALSE(sends.empty());
        const auto& s = sends.back();
        EXPECT_EQ(s.module, 103u);
        EXPECT_EQ(s.type, c.type);
        EXPECT_FALSE(s.targeted) << "to the console's service";
        EXPECT_EQ(s.timeoutSeconds, c.timeout) << c.type;
        EXPECT_EQ(s.capacity, remotedisk::CRemoteDiskUI::kFirstReplyBytes);
        const std::u16string sent(reinterpret_cast<const char16_t*>(s.data.data()), s.data.size() / 2);
        std::u16string expected = u"{\"DiskIndex\":3,\"HostId\":\"A9E17000000000000000000000A9E1\"}";
        expected.push_back(u'\0');
        EXPECT_EQ(sent, expected) << "compact, null members left out, with its terminator";
        ASSERT_NE(reply, nullptr);
        int32_t type = 0;
        EXPECT_TRUE(JsonGetInt((*reply)[u"Type"], type));
        EXPECT_EQ(type, static_cast<int32_t>(c.type));
        reply->Release();
    }
    EXPECT_TRUE(request.Value().contains("Dropped")) << "the caller's document stays as it was";
    mgr->Release();
}

// A reply that does not fit: the room grows to the length the answer names, or doubles when
// it names none, and the request goes again.
TEST(RemoteDiskConsole, TheReplyRoomGrows)
{
    const std::u16string big = u"{\"ErrorCode\":0,\"Big\":\"" + std::u16string(100000, u'x') + u"\"}";
    hvktest::ScriptedCentre centre;
    bool namesLength = true;
    centre.send = [&](const hvktest::ScriptedCentre::Send&, void* reply, uint32_t* replyBytes) -> RESULT64 {
        if (!namesLength && big.size() * 2 + 2 > *replyBytes) {
            return (RESULT64(0x99) << 16) | KIND_BUFFER_TOO_SMALL;  // the room's own length back
        }
        return Reply(big, reply, replyBytes);
    };
    IUIRemoteDiskMgr* mgr = Bind(&centre);
    ASSERT_NE(mgr, nullptr);
    IJBuilder request;
    JsonSetString(request[u"HostId"], u"H");
    for (bool names : {true, false}) {
        namesLength = names;
        const size_t before = centre.Sends().size();
        IJBuilder* reply = nullptr;
        ASSERT_EQ(mgr->GetPartitions(&request, &reply), 0u);
        ASSERT_NE(reply, nullptr);
        std::u16string text;
        EXPECT_TRUE(JsonGetString((*reply)[u"Big"], text));
        EXPECT_EQ(text.size(), 100000u);
        reply->Release();
        const auto sends = centre.Sends();
        ASSERT_EQ(sends.size() - before, names ? 2u : 3u);
        EXPECT_EQ(sends[before].capacity, 65536u);
        EXPECT_EQ(sends[before + 1].capacity, names ? big.size() * 2 + 2 : 131072u);
        if (!names) {
            EXPECT_EQ(sends[before + 2].capacity, 262144u);
        }
    }
    // A reply larger than any room: the too-small result comes back, with no reply.
    centre.send = [](const hvktest::ScriptedCentre::Send&, void*, uint32_t* replyBytes) -> RESULT64 {
        *replyBytes = 0x7fffffff;
        return (RESULT64(0x99) << 16) | KIND_BUFFER_TOO_SMALL;
    };
    IJBuilder* reply = reinterpret_cast<IJBuilder*>(&centre);
    EXPECT_TRUE(IsKind(mgr->GetDisks(&request, &reply), KIND_BUFFER_TOO_SMALL));
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(centre.Sends().back().capacity, remotedisk::CRemoteDiskUI::kMaxReplyBytes);
    mgr->Release();
}

// The transport fails: its failure, and no reply. A failure the handler answered with a
// reply comes with that reply. No centre: the fixed "not available" code.
TEST(RemoteDiskConsole, FailuresAndTheirReplies)
{
    hvktest::ScriptedCentre centre;
    centre.send = [](const hvktest::ScriptedCentre::Send&, void*, uint32_t*) -> RESULT64 {
        return (RESULT64(0x555) << 16) | KIND_MC_TIMEOUT;
    };
    IUIRemoteDiskMgr* mgr = Bind(&centre);
    ASSERT_NE(mgr, nullptr);
    IJBuilder request;
    JsonSetString(request[u"HostId"], u"H");
    IJBuilder* reply = reinterpret_cast<IJBuilder*>(&centre);
    EXPECT_EQ(mgr->RefreshDisks(&request, &reply), 0x5550017u);
    EXPECT_EQ(reply, nullptr);

    centre.send = [](const hvktest::ScriptedCentre::Send&, void* r, uint32_t* n) -> RESULT64 {
        return Reply(u"{\"ErrorCode\":33161221}", r, n, 0x1fa0005);
    };
    EXPECT_EQ(mgr->GetDiskCount(&request, &reply), 0x1fa0005u);
    ASSERT_NE(reply, nullptr);
    int64_t code = 0;
    EXPECT_TRUE(JsonGetInt64((*reply)[u"ErrorCode"], code));
    EXPECT_EQ(code, 33161221);
    reply->Release();

    // A reply that is no JSON object is no reply.
    centre.send = [](const hvktest::ScriptedCentre::Send&, void* r, uint32_t* n) { return Reply(u"[1]", r, n); };
    EXPECT_EQ(mgr->GetDiskCount(&request, &reply), 0u);
    EXPECT_EQ(reply, nullptr);

    const size_t sent = centre.Sends().size();
    EXPECT_EQ(mgr->GetDiskCount(nullptr, &reply), 0x1f50002u);
    EXPECT_EQ(centre.Sends().size(), sent);
    mgr->Release();

    IUIRemoteDiskMgr* unbound = Bind(nullptr);
    ASSERT_NE(unbound, nullptr);
    reply = reinterpret_cast<IJBuilder*>(&centre);
    EXPECT_EQ(unbound->FindFirst(&request, &reply), REMOTEDISK_E_NOT_AVAILABLE);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(unbound->GetDiskCount(&request, nullptr), REMOTEDISK_E_NOT_AVAILABLE);
    unbound->Release();
}
