// A managed computer for the agent's unit tests: its own data folder, network settings
// (computer name, workgroup, OS, adapter), names table and account file, a fake centre, and
// the agent object built over them with short intervals.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ClientFakes.h"
#include "Json.h"
#include "client/ClientNodeMgr.h"

namespace clienttest {

constexpr const char* kAccount = "tester";
constexpr const char* kPassword = "Right-Pass1";
constexpr uint16_t kAnnouncePort = 45601;
// Keys of servers, as fingerprints.
const std::string kKeyA(64, 'a');
const std::string kKeyB(64, 'b');
const std::string kKeyC(64, 'c');

std::u16string W(const std::string& text);
std::string N(const std::u16string& text);
bool WaitFor(const std::function<bool()>& predicate, int ms = 10000);

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The agent over the fake centre (made by SetUp unless a test makes its own).
    CClientNodeMgr* MakeAgent(const ClientTimings& timings);
    void ReleaseAgent();
    ClientTimings FastTimings() const;

    std::string IniPath() const;
    std::string Ini(const char16_t* section, const char16_t* key) const;
    void WriteIni(const char16_t* section, const char16_t* key, const char16_t* value) const;

    // Calls the handler; the reply parsed (null when none was written).
    JsonValue Call(uint64_t connection, uint32_t type, const JsonValue& request);
    JsonValue CallText(uint64_t connection, uint32_t type, const std::u16string& text);
    // The server's join request as a server sends it.
    static JsonValue JoinRequest(const std::string& password = kPassword);
    // Connects a "{server}" peer on that connection whose key the centre holds pinned, and
    // announces it.
    void ConnectServer(uint64_t connection, const std::u16string& name = u"{server}UNITSERVER",
                       const std::string& key = kKeyA);
    // A "{server}" peer with a key that is not pinned: a join candidate, announced to nobody.
    void OfferCandidate(uint64_t connection, const std::u16string& name, const std::string& key);
    // "ServerPin.ini" in the data folder: the fingerprint, "<none>" without the file.
    std::string PinFileKey() const;
    std::string PinPath() const;

    std::string m_root;
    FakeCentre* m_centre = nullptr;
    CClientNodeMgr* m_agent = nullptr;
    JsonValue m_backupAnswer;     // the backup program's answer (null: it does not answer)
    JsonValue m_registerAnswer;   // the server's answer to the registration
    JsonValue m_checkAnswer;      // the server's answer to a check-in
};

}  // namespace clienttest
