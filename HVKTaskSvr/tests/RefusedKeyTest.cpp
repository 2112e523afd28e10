// The task service in a process whose credential key file is refused (open to other users,
// as after a careless restore): a task's secrets cannot be decoded, so its reads and pushes
// fail with the key's code, and the stored form never goes out where a password belongs.
#include <sys/stat.h>

#include <fstream>

#include "TaskTestSupport.h"
#include "cmd/TaskDetailPack.h"
#include "hvkos/DataFolder.h"
#include "interfaces/StoredCredential.h"

namespace {

// A stored form of "password" (as an earlier service kept it).
const char kStoredForm[] = "BTzMMFm8+xk=\n";

class RefusedKey : public TaskServiceTest {
protected:
    void SetUp() override
    {
        PrepareDataFolder();
        // Before the process's first conversion settles its key: a key file others may read.
        const std::string folder = hvkos::ProductDataFolder();
        ASSERT_TRUE(hvkos::CreatePrivateFolder(folder));
        const std::string key = folder + "/credential.key";
        std::ofstream(key) << "00112233445566778899aabbccddeeff\n";
        ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
        TaskServiceTest::SetUp();
    }
    // A task row written as the store keeps it, with a secret in stored form.
    void InsertTask(const std::string& id)
    {
        JsonValue doc = TaskJson(id, "Keyed");
        doc["storaage"]["password"] = kStoredForm;
        const std::u16string text = Utf8ToUtf16(doc.dump());
        std::u16string packed;
        uint64_t checksum = 0;
        const uint32_t bytes = static_cast<uint32_t>(text.size() * 2 + 2);
        ASSERT_TRUE(PackTaskDetail(reinterpret_cast<const uint8_t*>(text.c_str()), bytes, packed, checksum));
        Sql(u"insert into task(task_id, type, name, name2, version, backupmode, total_size, checksum, detail) "
            u"values(?, 1, ?, 'Keyed', 1, 1, ?, ?, ?)",
            {DbValue(U(id)), DbValue(U(id)), DbValue(bytes), DbValue(static_cast<int64_t>(checksum)), DbValue(packed)});
    }
};

TEST_F(RefusedKey, ATaskWhoseSecretsCannotBeDecodedIsNeitherReadNorPushed)
{
    InsertTask("RK-1");
    Sql(u"insert into Station(HOSTID, ComputerName, UserName, UserKey) values('PC-K', 'kpc', ?, ?)",
        {DbValue(U(kStoredForm)), DbValue(U(kStoredForm))});

    // The console's read: the key's code, no document.
    uint32_t size = 0;
    const RESULT64 sized = service->GetTaskDetail(Id(u"RK-1"), nullptr, &size);
    EXPECT_TRUE(IsKind(sized, KIND_CREDENTIAL_KEY)) << std::hex << sized;
    std::vector<uint8_t> buffer(4096, 0xEE);
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_TRUE(IsKind(service->GetTaskDetail(Id(u"RK-1"), buffer.data(), &size), KIND_CREDENTIAL_KEY));
    EXPECT_EQ(buffer[0], 0xEE);

    // The push to a computer: nothing goes out, the call answers the key's code.
    const NETHOSTID pc = Id(u"PC-K");
    centre->ClearPosts();
    const RESULT64 pushed = service->PushTaskToPC(Id(u"RK-1"), &pc, 1, false, nullptr);
    EXPECT_TRUE(IsKind(pushed, KIND_CREDENTIAL_KEY)) << std::hex << pushed;
    EXPECT_TRUE(centre->PostsOf(u"UpdateTask").empty());
    for (const CapturedPost& post : centre->Posts()) {
        const std::string bytes(post.packet.begin(), post.packet.end());
        EXPECT_EQ(bytes.find("BTzMMFm8"), std::string::npos);
        EXPECT_EQ(bytes.find(std::string("B\0T\0z\0M\0M\0F\0m\0008", 16)), std::string::npos);
    }
}

}  // namespace
