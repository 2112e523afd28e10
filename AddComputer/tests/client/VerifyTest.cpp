// The share-account check: the server's handler of module 10 and the console's export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "ClientFixture.h"
#include "common/NodeMsg.h"
#include "hvktest/Environment.h"
#include "verify/VerfyDeploy.h"

using namespace clienttest;

namespace {
// The connections that logged in as a console, as the server role would report them.
std::set<uint64_t> g_loggedIn;
}  // namespace

// Decides from g_loggedIn, so a test logs a connection in or out by changing the set. It has C
// linkage, so the name and signature must stay as they are.
extern "C" RESULT64 CheckConsoleLogin(uint64_t connection)
{
    return g_loggedIn.count(connection) != 0 ? 0 : NODE_E_NOT_LOGGED_IN;
}

extern "C" void* GetDeployImp();
extern "C" RESULT64 VerfyShareAccount(const char16_t* path, const char16_t* user, const char16_t* password);

namespace {

// As in CallText, a replyBytes still equal to the capacity means nothing was written and gives a
// null document. An empty text is passed as a null pointer with length 0. The call itself must
// return 0 even for a refused request, as errors travel in ErrorCode.
JsonValue Ask(IFuncLocalImp* handler, uint64_t connection, uint32_t module, uint32_t type, const std::u16string& text,
              uint32_t capacity = 256)
{
    std::vector<char16_t> reply(capacity / 2 + 1, 0);
    uint32_t replyBytes = capacity;
    EXPECT_EQ(handler->OnCall(connection, module, type, text.empty() ? nullptr : text.data(),
                              static_cast<uint32_t>(text.size() * 2), reply.data(), &replyBytes),
              0u);
    JsonValue doc;
    if (replyBytes != capacity) {
        JsonParseBytes(doc, reply.data(), replyBytes);
    }
    return doc;
}

std::u16string Request(const std::string& path, bool withPassword = true)
{
    JsonValue request = JsonValue::object();
    request["path"] = path;
    request["user"] = "anyone";
    // The key is left out altogether, not sent empty, so the handler meets a request with a
    // missing field.
    if (withPassword) {
        request["password"] = "secret";
    }
    return JsonDump(request);
}

}  // namespace

// Each fallback for ErrorCode is chosen to fail its check: 0 where an error is expected and 1
// where success is. A reply object without the field can therefore never pass.
TEST_F(ClientTest, ShareCheckServesOnlyLoggedInConsoles)
{
    auto* handler = static_cast<IFuncLocalImp*>(GetDeployImp());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetModuleId(), 10u);
    auto* other = static_cast<IFuncLocalImp*>(GetDeployImp());
    EXPECT_NE(handler, other) << "a new object on every call";
    // Every object from GetDeployImp belongs to the caller and needs its own Release.
    other->Release();

    // Connection 5 is logged in and 6 is not. The first request from 6 names a folder that opens
    // for 5, so only the login can cause its refusal.
    g_loggedIn = {5};
    EXPECT_EQ(Ask(handler, 6, 10, 1, Request(m_root)).value("ErrorCode", uint64_t{0}), NODE_E_NOT_LOGGED_IN);
    EXPECT_EQ(Ask(handler, 5, 10, 1, Request(m_root)).value("ErrorCode", uint64_t{1}), 0u) << "a folder that opens";
    EXPECT_NE(Ask(handler, 5, 10, 1, Request(m_root + "/missing")).value("ErrorCode", uint64_t{0}), 0u);
    EXPECT_EQ(Ask(handler, 5, 10, 1, Request(m_root, false)).value("ErrorCode", uint64_t{0}), 0x3e0002u);
    EXPECT_EQ(Ask(handler, 5, 10, 1, u"{\"user\":\"u\",\"password\":\"p\"}").value("ErrorCode", uint64_t{0}),
              0x3c0002u);
    EXPECT_EQ(Ask(handler, 5, 10, 1, u"{\"path\":\"/\",\"password\":\"p\"}").value("ErrorCode", uint64_t{0}),
              0x3d0002u);
    // Broken JSON and an empty request have different codes, and both differ from those of a
    // missing path, user or password.
    EXPECT_EQ(Ask(handler, 5, 10, 1, u"[1,2").value("ErrorCode", uint64_t{0}), 0x3a0002u);
    EXPECT_EQ(Ask(handler, 5, 10, 1, u"").value("ErrorCode", uint64_t{0}), 0x380002u);
    EXPECT_TRUE(Ask(handler, 5, 10, 2, Request(m_root)).is_null()) << "other types are not answered";
    EXPECT_TRUE(Ask(handler, 5, 5, 1, Request(m_root)).is_null()) << "nor other modules";
    // Eight bytes hold four characters, too few for any reply with an ErrorCode, so the handler
    // must write nothing.
    EXPECT_TRUE(Ask(handler, 5, 10, 1, Request(m_root), 8).is_null()) << "a reply that does not fit is not cut";
    handler->Release();
    // The set is shared by the whole program, so it is emptied for tests that run later.
    g_loggedIn.clear();
}

TEST_F(ClientTest, ShareCheckExportWithoutMessageCentre)
{
    // No initialisation module where modules are looked for: nothing is sent.
    hvktest::EnvironmentScope modules("HVK_MODULE_DIR", m_root);
    // The path "/" exists, so the error comes from the missing module and not from the folder.
    EXPECT_EQ(VerfyShareAccount(u"/", u"u", u"p"), 0x170004u);
}
