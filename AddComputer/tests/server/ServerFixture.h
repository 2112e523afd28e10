// The server manager over a real temporary "HVK.DB" and the fake centre: each test gets
// its own data folder, and the LAN announcements of the manager go to a UDP port of this
// test program's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FakeCenter.h"
#include "Json.h"
#include "server/DataBase.h"
#include "server/ServerNodeMgr.h"

struct sqlite3;

extern "C" void* GetServerMgrImp(IMsgCenterImp* msgCenter);
extern "C" RESULT64 CheckConsoleLogin(uint64_t connection);

struct CallResult {
    RESULT64 result = 0;
    uint32_t bytes = 0;        // reply bytes written (0 when untouched), or the size asked for
    bool written = false;
    std::u16string raw;
    std::string data;          // the reply's bytes as written
    JsonValue doc;             // the reply parsed (null when none or not JSON)
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sends a module-5 request (text null: no body) with a reply buffer of capacity bytes
    // (0: no buffer).
    CallResult Call(uint64_t connection, uint32_t type, const JsonValue* request,
                    uint32_t capacity = 65536, uint32_t module = 5);
    CallResult Call(uint64_t connection, uint32_t type, const JsonValue& request,
                    uint32_t capacity = 65536)
    {
        return Call(connection, type, &request, capacity);
    }
    RESULT64 ErrorCode(const CallResult& r);

    void Connect(uint64_t connection, const std::u16string& peer);
    void Disconnect(uint64_t connection, const std::u16string& peer);
    // Connects a console peer and logs it in.
    void LoginConsole(uint64_t connection);
    // Stores a computer directly in the store (as a registration would).
    void StoreHost(const std::u16string& id, const std::u16string& ip, uint32_t os,
                   uint32_t state = 0, const std::u16string& version = u"13.0");
    // Changes one character in the middle of a computer's stored account form (column
    // "UserName" or "UserKey") into another Base64 character, as a damaged file holds it.
    void DamageStoredForm(const std::u16string& id, const char* column);
    // The test's "HVK.DB" opened directly (waiting up to 5 s for the manager's lock), for
    // what the manager's own calls cannot read or write; null, with a failure, when it
    // cannot be opened. The caller closes it.
    sqlite3* OpenStoreFile();
    // Two steps: first request of type listType, then the fetch; returns the fetched doc.
    JsonValue FetchList(uint64_t connection, uint32_t listType, const JsonValue* request,
                        uint32_t fetchType);

    static std::u16string DefaultPassword();
    // The folder of modules the tests load from (HVK_MODULE_DIR).
    static const std::string& ModuleFolder();
    // A test that replaces further modules sets its own folder (with the initialisation
    // module's stand-in in it too) before ServerTest::SetUp.
    std::string m_moduleFolder;
    // Hands the fake (or nothing) out through the initialisation module's stand-in.
    void InstallCentre(FakeCenter* center);
    // Releases the manager and makes a new one on the same store and fake centre, as a
    // restart of the service would.
    IFuncLocalImp* RestartServer();

    std::string m_folder;
    FakeCenter* m_center = nullptr;
    CServerNodeMgr* m_server = nullptr;
    CDatabase* m_db = nullptr;  // a second holder of the same store
};

// A JSON value from UTF-8 text.
JsonValue J(const char* utf8);
// A fingerprint of 64 times the given hexadecimal digit.
inline std::string Fingerprint(char digit) { return std::string(64, digit); }
