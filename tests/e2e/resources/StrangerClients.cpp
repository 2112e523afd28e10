#include "StrangerClients.h"

#include <cstdlib>

#include "FrameFormat.h"
#include "Json.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "hvkos/IniFile.h"
#include "hvktest/TextFiles.h"

namespace res_e2e {

Strangers::Strangers() : m_first(m_keys.Path()) {}

std::map<std::string, std::string> Quiet(std::map<std::string, std::string> env)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                          "quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
    return env;
}

bool ReadAnswer(hvkmc_test::TlsTestClient& client, hvkmc::FrameHeader& h, std::string& payload, int seconds)
{
    do {
        if (!client.ReadFrame(h, payload, seconds)) {
            return false;
        }
    } while (h.kind == hvkmc::FRAME_KEEPALIVE);
    return true;
}

bool Hello(hvkmc_test::TlsTestClient& client, uint16_t port, const std::string& name, const char* source)
{
    if (!client.Connect(port, "127.0.0.1", source) || !client.Send(hvkmc_test::HelloBytes(Utf8ToUtf16(name)))) {
        return false;
    }
    hvkmc::FrameHeader h;
    std::string payload;
    return client.ReadFrame(h, payload, 30) && h.kind == hvkmc::FRAME_HELLO;
}

std::string Source(int block, int index) { return "127.0." + std::to_string(block) + "." + std::to_string(index); }

std::string LoginPayload(const std::string& password)
{
    JsonValue login = JsonValue::object();
    login["user"] = "admin";
    login["password"] = password;
    login["consoleId"] = "STRANGERS";
    login["ppp"] = 1;
    const std::u16string text = JsonDump(login);
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

bool LogIn(hvkmc_test::TlsTestClient& client, const std::string& password, uint64_t sequence)
{
    if (!client.Send(hvkmc_test::FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096,
                                            LoginPayload(password), sequence))) {
        return false;
    }
    hvkmc::FrameHeader h;
    std::string payload;
    do {
        if (!client.ReadFrame(h, payload, 60)) {
            return false;
        }
    } while (h.kind != hvkmc::FRAME_REPLY);
    JsonValue doc;
    uint64_t code = 1;
    return JsonParseBytes(doc, payload.data(), static_cast<uint32_t>(payload.size())) &&
           JsonMemberUInt64(doc, u"ErrorCode", code) && code == 0;
}

std::string ConsolePassword()
{
    return Utf16ToUtf8(
        hvkos::IniReadString(hvktest::BinFolder() + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u""));
}

}  // namespace res_e2e
