/*
 * Checks how the centre's settings come together from defaults, an ini file and HVK_MC_*
 * variables, and how host ids and peer names are formed. The first test loads into one settings
 * object again and again: with no file, with a file, with variables on top, and with values that
 * must be refused. EnvGuard scopes take one step's variables away before the next, while the ini
 * file stays once written, so the order of steps matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "CenterSettings.h"
#include "PeerProcess.h"

using namespace hvkmc;
using hvkmc_test::TempFolder;

namespace {

// Sets or clears one variable for a scope, then puts back what was there. Guards on the same name
// must end in reverse order of their making, as nested blocks do.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // m_had keeps an unset variable apart from one set to an empty text.
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1); else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

const char* kKeys[] = {"HVK_MC_ROLE", "HVK_MC_LISTEN", "HVK_MC_LISTEN_ADDRESS", "HVK_MC_LISTEN_PORT",
                       "HVK_MC_SOURCE_ADDRESS", "HVK_MC_DATA_FOLDER", "HVK_MC_IDENTITY_FOLDER",
                       "HVK_MC_MAX_FRAME_BYTES", "HVK_MC_HELLO_MS", "HVK_MC_FRAME_STALL_MS",
                       "HVK_MC_KEEPALIVE_MS", "HVK_MC_HELLO_PENDING_PER_SOURCE", "HVK_MC_HANDLER_THREADS",
                       "HVK_MC_FILE_DESCRIPTOR_RESERVE", "HVK_MC_DESCRIPTOR_RESERVE", "HVK_MC_ADDRESS_RATE",
                       "HVK_MC_ADDRESS_BURST", "HVK_MC_STRANGER_HANDSHAKES"};

}  // namespace

TEST(CenterSettings, DefaultsPerRoleFileAndEnvironment)
{
    // Held by pointer, so that a growing vector does not copy a guard and run its destructor
    // early. The names differ, so the order of destruction does not matter.
    std::vector<std::unique_ptr<EnvGuard>> clean;
    for (const char* k : kKeys) clean.push_back(std::make_unique<EnvGuard>(k, nullptr));
    TempFolder dir;
    const std::string ini = dir.Path() + "/centre.ini";

    CenterSettings s;
    std::string error;
    ASSERT_TRUE(LoadCenterSettings(ini, s, error)) << error;  // no file: a console
    EXPECT_EQ(s.role, CenterRole::Console);
    EXPECT_FALSE(s.listen);
    EXPECT_EQ(s.helloMs, 10000u);
    EXPECT_EQ(s.frameStallMs, 30000u);
    EXPECT_EQ(s.keepAliveMs, 20000u);
    EXPECT_EQ(s.helloPendingPerSource, 32u);
    EXPECT_EQ(s.handlerThreads, 64u);
    EXPECT_EQ(s.fileDescriptorReserve, 64u);
    EXPECT_EQ(s.descriptorReserve, 128u);
    EXPECT_EQ(s.addressRatePerSecond, kAddressRatePerSecond);
    EXPECT_EQ(s.addressBurst, kAddressBurst);
    EXPECT_EQ(s.strangerHandshakesPerSecond, kStrangerHandshakesPerSecond);

    EXPECT_TRUE(s.identityFolder.empty());

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next load reads it.
    std::ofstream(ini) << "[msgcenter]\nRole=server\nListenAddress=127.0.0.1\nIdentityFolder=/srv/keys\n"
                       << "KeepAliveMs=5000\nHandlerThreads=16\n";
    ASSERT_TRUE(LoadCenterSettings(ini, s, error)) << error;
    EXPECT_EQ(s.keepAliveMs, 5000u);
    EXPECT_EQ(s.handlerThreads, 16u);
    EXPECT_EQ(s.identityFolder, "/srv/keys");
    EXPECT_EQ(s.role, CenterRole::Server);
    // The file sets neither Listen, a port nor a source address: these follow from the server role
    // and ListenAddress.
    EXPECT_TRUE(s.listen);
    EXPECT_EQ(s.listenPort, 4700);
    EXPECT_EQ(s.sourceAddress, "127.0.0.1");

    {
        EnvGuard role("HVK_MC_ROLE", "agent");
        EnvGuard address("HVK_MC_LISTEN_ADDRESS", "127.0.0.12");
        EnvGuard keys("HVK_MC_IDENTITY_FOLDER", "/var/lib/agent-keys");
        EnvGuard stall("HVK_MC_FRAME_STALL_MS", "1500");
        EnvGuard keepAlive("HVK_MC_KEEPALIVE_MS", "700");
        EnvGuard rate("HVK_MC_ADDRESS_RATE", "5000");
        EnvGuard burst("HVK_MC_ADDRESS_BURST", "9000");
        EnvGuard strangers("HVK_MC_STRANGER_HANDSHAKES", "700");
        ASSERT_TRUE(LoadCenterSettings(ini, s, error)) << error;
        EXPECT_EQ(s.strangerHandshakesPerSecond, 700u);
        EXPECT_EQ(s.addressRatePerSecond, 5000u);
        EXPECT_EQ(s.addressBurst, 9000u);
        EXPECT_EQ(s.frameStallMs, 1500u);
        EXPECT_EQ(s.keepAliveMs, 700u);  // the environment wins over the file
        EXPECT_EQ(s.identityFolder, "/var/lib/agent-keys");
        EXPECT_EQ(s.role, CenterRole::Agent);
        EXPECT_EQ(s.listenPort, 4698);
        EXPECT_EQ(s.listenAddress, "127.0.0.12");
        EXPECT_EQ(s.sourceAddress, "127.0.0.12");  // agents reach out from their own address
    }
    {
        // The consoles' reserve is never smaller than the files' one, which it includes.
        EnvGuard files("HVK_MC_FILE_DESCRIPTOR_RESERVE", "200");
        // 100 is below the files' 200, so the load succeeds and raises this reserve to 200 instead
        // of failing.
        EnvGuard consoles("HVK_MC_DESCRIPTOR_RESERVE", "100");
        ASSERT_TRUE(LoadCenterSettings(ini, s, error)) << error;
        EXPECT_EQ(s.fileDescriptorReserve, 200u);
        EXPECT_EQ(s.descriptorReserve, 200u);
    }
    const std::pair<const char*, const char*> bad[] = {
        {"HVK_MC_ROLE", "king"},          {"HVK_MC_LISTEN_PORT", "70000"},
        {"HVK_MC_LISTEN_PORT", "12ab"},   {"HVK_MC_LISTEN_ADDRESS", "localhost"},
        {"HVK_MC_MAX_FRAME_BYTES", "10"}, {"HVK_MC_LISTEN", "maybe"},
        {"HVK_MC_HELLO_MS", "50"},        {"HVK_MC_KEEPALIVE_MS", "soon"},
        {"HVK_MC_HANDLER_THREADS", "2"},  {"HVK_MC_HELLO_PENDING_PER_SOURCE", "0"},
        {"HVK_MC_FILE_DESCRIPTOR_RESERVE", "4"}, {"HVK_MC_ADDRESS_RATE", "0"},
        {"HVK_MC_ADDRESS_BURST", "many"}, {"HVK_MC_STRANGER_HANDSHAKES", "0"},
    };
    for (auto& b : bad) {
        // One wrong value at a time: the guard ends with each turn and the ini file is valid, so a
        // refusal comes from this pair. 70000, for instance, is above 65535, the highest port.
        EnvGuard g(b.first, b.second);
        EXPECT_FALSE(LoadCenterSettings(ini, s, error)) << b.first << "=" << b.second;
    }
}

TEST(CenterSettings, HostIdIsMadeOnceAndNamesFit)
{
    TempFolder dir;
    std::u16string id = LoadOrCreateHostId(dir.Path());
    ASSERT_FALSE(id.empty());
    EXPECT_LE(id.size(), 30u);
    EXPECT_EQ(LoadOrCreateHostId(dir.Path()), id);
    TempFolder other;
    EXPECT_NE(LoadOrCreateHostId(other.Path()), id);
    // With an id of at most 30 units, the 8 of "{server}" would make 38, still within the 39
    // allowed here for a console.
    EXPECT_LE(PeerNameFor(CenterRole::Console, id).size(), 39u);
    EXPECT_EQ(PeerNameFor(CenterRole::Server, id), u"{server}" + id);
    EXPECT_EQ(PeerNameFor(CenterRole::Agent, id), id);

    // A damaged id is replaced, not used.
    std::ofstream(dir.Path() + "/HostId.ini") << "[Host]\nId=" << std::string(45, 'A') << "\n";
    std::u16string fresh = LoadOrCreateHostId(dir.Path());
    EXPECT_LE(fresh.size(), 30u);
    EXPECT_NE(fresh, std::u16string(45, u'A'));
}
