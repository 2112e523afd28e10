/*
 * Builds raw protocol clients for the end-to-end tests and drives them through the service's
 * handshake. A client first goes through Hello, which connects and swaps hellos, and can then call
 * LogIn on the same connection. Reads block up to a timeout, and a failed step returns false with
 * its reason in why.
 */
#include "StrangerClients.h"

#include <cstdio>
#include <cstdlib>

#include "FrameFormat.h"
#include "Json.h"
#include "KstString.h"
#include "NodeMsg.h"
#include "hvkos/IniFile.h"
#include "hvktest/TextFiles.h"

namespace res_e2e {

// m_keys must stay declared before m_first, because members are built in declaration order and
// m_first needs the folder's path.
Strangers::Strangers() : m_first(m_keys.Path()) {}

std::map<std::string, std::string> Quiet(std::map<std::string, std::string> env)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Inherited options are kept in front: "a=1" becomes "a=1:quarantine_size_mb=4:...", while
    // unset or empty adds no colon. An ASAN_OPTIONS entry already in env is replaced.
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                          "quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
    return env;
}

bool ReadAnswer(hvkmc_test::TlsTestClient& client, hvkmc::FrameHeader& h, std::string& payload, int seconds)
{
    // The timeout applies to each read, so a peer sending keep-alives can stretch the total wait
    // beyond seconds.
    do {
        if (!client.ReadFrame(h, payload, seconds)) {
            return false;
        }
    } while (h.kind == hvkmc::FRAME_KEEPALIVE);
    return true;
}

namespace {

bool Failed(std::string* why, const std::string& step)
{
    if (why) {
        *why = step;
    }
    return false;
}

}  // namespace

bool Hello(hvkmc_test::TlsTestClient& client, uint16_t port, const std::string& name, const char* source,
           std::string* why)
{
    if (!client.Connect(port, "127.0.0.1", source)) {
        return Failed(why, client.Failure());
    }
    if (!client.Send(hvkmc_test::HelloBytes(Utf8ToUtf16(name)))) {
        return Failed(why, "sending the hello failed");
    }
    hvkmc::FrameHeader h;
    std::string payload;
    if (!client.ReadFrame(h, payload, 30)) {
        return Failed(why, "the service's hello: " + client.Failure());
    }
    // Failed runs only on a mismatch, so why is untouched on success.
    return h.kind == hvkmc::FRAME_HELLO || Failed(why, "a frame of kind " + std::to_string(h.kind) + " for a hello");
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
    // Two bytes per UTF-16 unit and no terminator: 50 units give 100 bytes.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

bool LogIn(hvkmc_test::TlsTestClient& client, const std::string& password, uint64_t sequence, std::string* why)
{
    if (!client.Send(hvkmc_test::FrameBytes(hvkmc::FRAME_REQUEST, 0, NODE_MODULE_ID, NODEMSG_CONSOLE_LOGIN, 4096,
                                            LoginPayload(password), sequence))) {
        return Failed(why, "sending the login failed");
    }
    hvkmc::FrameHeader h;
    std::string payload;
    // Skips posts and keep-alives alike. The reply's sequence is not compared, so no other request
    // may be outstanding.
    do {
        if (!client.ReadFrame(h, payload, 60)) {
            return Failed(why, "the login's answer: " + client.Failure());
        }
    } while (h.kind != hvkmc::FRAME_REPLY);
    JsonValue doc;
    uint64_t code = 1;
    if (!JsonParseBytes(doc, payload.data(), static_cast<uint32_t>(payload.size())) ||
        !JsonMemberUInt64(doc, u"ErrorCode", code)) {
        return Failed(why, "an answer without an error code");
    }
    // A 64-bit value takes at most 16 hex digits plus the terminator.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(code));
    return code == 0 || Failed(why, std::string("refused with 0x") + hex);
}

std::string ConsolePassword()
{
    return Utf16ToUtf8(
        hvkos::IniReadString(hvktest::BinFolder() + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u""));
}

}  // namespace res_e2e
