// The fixture of the task service tests: a real "HVK.DB" in a temporary folder (shared by
// every test of the process, emptied before each), a capturing message centre that keeps
// every post and routes synchronous calls to a handler, and the log probe's records.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HVKTaskSvr.h"
#include "Json.h"
#include "KstString.h"
#include "cmd/CmdReceiver.h"

// One post as the centre got it.
struct CapturedPost {
    uint32_t module = 0;
    std::u16string target;  // empty: no target (the consoles)
    std::u16string function;
    std::vector<uint8_t> packet;

    // Argument access through the packet reader.
    bool Value(const char16_t* name, void* out, uint32_t type, uint32_t size) const;
    std::vector<uint8_t> Bytes(const char16_t* name) const;
};

class CapturingCentre : public IMsgCenterImp {
public:
    RESULT64 GetDefaultConnection(uint64_t* connection) override;
    RESULT64 GetDefaultPeer(NETHOSTID* peer) override;
    RESULT64 GetLocalHostId(NETHOSTID* id) override;
    RESULT64 CheckConnection(uint64_t connection, const NETHOSTID* peer) override;
    RESULT64 GetPeerConnection(NETHOSTID peer, uint64_t* connection) override;
    RESULT64 QueryIPByConn(uint64_t, char16_t*) override { return 1; }
    RESULT64 RegisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 UnregisterHostStateCallBack(INetHostStateCallBack* callBack) override;
    RESULT64 SendSyncMsgTo(uint32_t, uint32_t, uint64_t, const void*, uint32_t, void*, uint32_t*, uint32_t) override
    {
        return 1;
    }
    RESULT64 SendSyncMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2,
                         const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes,
                         uint32_t timeoutSeconds) override;
    RESULT64 PostMsg(uint32_t module, uint32_t type, const NETHOSTID* peer1, const NETHOSTID* peer2, const void* data,
                     uint32_t bytes) override;
    RESULT64 Stop() override { return 0; }

    // Synchronous calls go to this handler's OnCall as if on connection routeConnection.
    IFuncLocalImp* route = nullptr;
    uint64_t routeConnection = 1;
    // connection -> peer name, for CheckConnection.
    std::map<uint64_t, std::u16string> peers;
    // Posts to these targets fail with this code.
    std::map<std::u16string, RESULT64> failPostsTo;

    std::vector<CapturedPost> Posts();
    std::vector<CapturedPost> PostsOf(const char16_t* function);
    void ClearPosts();
    void Disconnect(uint64_t connection);

private:
    std::mutex m_lock;
    std::vector<CapturedPost> m_posts;
    std::vector<INetHostStateCallBack*> m_callbacks;
};

// Points HVK_COMMON_APPDATA at a temporary folder of this process (once).
void PrepareDataFolder();

// The log probe's records as parsed documents.
std::vector<JsonValue> TakeRecords();

class TaskServiceTest : public ::testing::Test {
public:
    static JsonValue TaskJson(const std::string& id, const std::string& name, int backuptype = 1);

protected:
    void SetUp() override;
    void TearDown() override;

    // A service object on the test's database and centre, initialised.
    std::unique_ptr<CHVKTaskSvr, void (*)(CHVKTaskSvr*)> NewService();

    // Documents and rows.
    static std::u16string Doc(const std::string& utf8Json);
    RESULT64 Create(const std::string& json, const std::vector<std::u16string>& computers = {});
    RESULT64 Update(const std::string& json);
    void AddStation(const std::u16string& id, const std::u16string& name, const std::u16string& user = u"backup",
                    const std::u16string& password = u"s3cret-Account");
    void Sql(const char16_t* sql, const DbValues& values = DbValues());
    uint64_t Number(const char16_t* sql, const DbValues& values = DbValues());
    std::u16string Text(const char16_t* sql, const DbValues& values = DbValues());
    std::u16string ReadDetail(const std::u16string& id);

    CapturingCentre* centre = nullptr;
    std::unique_ptr<CHVKTaskSvr, void (*)(CHVKTaskSvr*)> service{nullptr, nullptr};
};

std::u16string StoredForm(const std::u16string& clear);
NETHOSTID Id(const std::u16string& text);
std::u16string IdString(const NETHOSTID& id);
std::u16string U(const std::string& utf8);
