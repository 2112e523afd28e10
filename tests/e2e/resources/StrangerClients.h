// The clients of the resource and stranger tables: TLS peers of this test with a throwaway
// key, writing frames by hand, from loopback source addresses of the test's own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "FrameFormat.h"
#include "TlsTestClient.h"
#include "hvktest/TempFolder.h"

namespace res_e2e {

// Many clients, one throwaway key.
class Strangers {
public:
    Strangers();
    bool Ready() const { return m_first.Ready(); }
    std::unique_ptr<hvkmc_test::TlsTestClient> Make() const { return m_first.SameKey(); }

private:
    hvktest::TempFolder m_keys;
    hvkmc_test::TlsTestClient m_first;
};

// The environment env with the sanitizer's quarantine made small: freed blocks are the
// program's again at once, so that resident memory is its own.
std::map<std::string, std::string> Quiet(std::map<std::string, std::string> env);

// The next frame that is not a keep-alive.
bool ReadAnswer(hvkmc_test::TlsTestClient& client, hvkmc::FrameHeader& h, std::string& payload, int seconds);

// Connects from source, says hello as name and reads the service's hello; on failure why
// (when given) says which step failed and how.
bool Hello(hvkmc_test::TlsTestClient& client, uint16_t port, const std::string& name, const char* source,
           std::string* why = nullptr);

// "127.0.<block>.<index>"
std::string Source(int block, int index);

// A console login request (UTF-16 JSON) as the payload of a frame.
std::string LoginPayload(const std::string& password);
// Logs the connection in as the console account; true when the service said yes, else why
// (when given) says what failed.
bool LogIn(hvkmc_test::TlsTestClient& client, const std::string& password, uint64_t sequence = 1,
           std::string* why = nullptr);
// The console account's password of the services these tests start.
std::string ConsolePassword();

}  // namespace res_e2e
