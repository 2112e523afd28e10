// The console's pins of service keys with real processes on loopback: the console service
// (hvk-service) in its own process, started again with a new key where a test needs one;
// this program as one console (real message centre, real NodeMgr.so) and the command-line
// console as another, each with an identity folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "IConsoleServicePins.h"
#include "LoopbackEnv.h"
#include "ModuleBinding.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TextFiles.h"

using namespace consoletest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kServiceAddress = "127.0.0.71";
constexpr uint16_t kServicePort = 47120;
constexpr RESULT64 kKeyChanged = MakeResult(0x6e2, KIND_MC_PEER_KEY_CHANGED);
// What the service logs when a login's password does not match.
constexpr const char* kPasswordMismatch = "error = 0x249001c";

Loopback* g_stage = static_cast<Loopback*>(
    ::testing::AddGlobalTestEnvironment(new Loopback(false, 47121, kServiceAddress, kServicePort)));

// The fingerprint of the service's certificate, read from its own folder: SHA-256 of the
// DER form, lower-case hexadecimal.
std::string ServiceFingerprint()
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen((g_stage->serviceMc + "/identity.crt").c_str(), "r"),
                                               &std::fclose);
    if (!file) {
        return "";
    }
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) {
        return "";
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The pins of a pins file as "server port fingerprint" lines.
std::vector<std::string> Pins(const std::string& path)
{
    JsonValue doc;
    std::vector<std::string> out;
    if (JsonParseUtf8(doc, hvktest::ReadTextFile(path)) && doc.contains("services")) {
        for (const JsonValue& pin : doc["services"]) {
            out.push_back(pin.value("server", "") + " " + std::to_string(pin.value("port", 0)) + " " +
                          pin.value("fingerprint", ""));
        }
    }
    return out;
}

std::string PinLine(const std::string& fingerprint)
{
    return std::string(kServiceAddress) + " " + std::to_string(kServicePort) + " " + fingerprint;
}

class ServicePinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_stage->missing.empty()) {
            GTEST_SKIP() << g_stage->missing;
        }
        ASSERT_NE(g_stage->mgr, nullptr);
        mgr = g_stage->mgr;
        password = g_stage->password;
    }
    RESULT64 Login(const std::u16string& secret)
    {
        const RESULT64 rc = mgr->Login(U16(kServiceAddress).c_str(), 0, u"admin", secret.c_str());
        if (rc == 0) {
            mgr->Logout();
        }
        return rc;
    }
    // The service's log; empty while it has none.
    static std::string ServiceLog() { return hvktest::ReadTextFile(g_stage->ServiceLog()); }

    IUINodeMgr* mgr = nullptr;
    std::u16string password;
};

TEST_F(ServicePinsTest, TheFacadePinsTheFirstKeyRefusesAChangedOneUnheardAndPinsAgainWhenForgotten)
{
    const std::string pinsPath = g_stage->root->Path() + "/console-mc/ServicePins.json";
    const std::string first = ServiceFingerprint();
    ASSERT_EQ(first.size(), 64u) << "the service's certificate cannot be read";
    auto* pins = static_cast<IConsoleServicePins*>(LoadImp("NodeMgr.dll", "GetServicePinsImp"));
    ASSERT_NE(pins, nullptr);
    SERVICEKEYINFO info{};

    // The first login pins the service's own key, in a file only this user can read.
    ASSERT_EQ(Login(password), 0u);
    EXPECT_EQ(Pins(pinsPath), std::vector<std::string>{PinLine(first)});
    struct stat st {};
    ASSERT_EQ(lstat(pinsPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(pins->GetLastLoginKey(&info), 0u);
    EXPECT_EQ(info.outcome, SERVICEKEY_PINNED);

    // The same key again: the login works and the pin stays as it was.
    ASSERT_EQ(Login(password), 0u);
    ASSERT_EQ(pins->GetLastLoginKey(&info), 0u);
    EXPECT_EQ(info.outcome, SERVICEKEY_MATCHED);
    EXPECT_EQ(Pins(pinsPath), std::vector<std::string>{PinLine(first)});

    // The service comes back with a new key at the same address and port.
    g_stage->RestartServiceWithNewKey();
    ASSERT_FALSE(HasFatalFailure());
    const std::string second = ServiceFingerprint();
    ASSERT_EQ(second.size(), 64u);
    ASSERT_NE(second, first);
    EXPECT_EQ(Login(password), kKeyChanged);
    EXPECT_EQ(mgr->IsConnected(), 0);
    EXPECT_EQ(Login(u"a wrong password"), kKeyChanged) << "no password is weighed there";
    ASSERT_EQ(pins->GetLastLoginKey(&info), 0u);
    EXPECT_EQ(info.outcome, SERVICEKEY_CHANGED);
    EXPECT_EQ(std::string(info.pinned), first);
    EXPECT_EQ(std::string(info.presented), second);
    EXPECT_EQ(Pins(pinsPath), std::vector<std::string>{PinLine(first)});

    // The console's log tells it in one line: name, port and both keys.
    const std::string consoleLog = hvktest::ReadTextFile(g_stage->root->Path() + "/console/Orvane/HVK/Logs/" +
                                                         fs::read_symlink("/proc/self/exe").filename().string() +
                                                         "." + std::to_string(getpid()) + ".log");
    size_t lines = 0;
    for (size_t at = consoleLog.find(second); at != std::string::npos; at = consoleLog.find(second, at + 1)) {
        const size_t begin = consoleLog.rfind('\n', at) + 1;
        const std::string line = consoleLog.substr(begin, consoleLog.find('\n', at) - begin);
        EXPECT_NE(line.find(kServiceAddress), std::string::npos) << line;
        EXPECT_NE(line.find(std::to_string(kServicePort)), std::string::npos) << line;
        EXPECT_NE(line.find(first), std::string::npos) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << "one line for each refused login:\n" << consoleLog;

    // Forgotten, the next login pins the new key. A wrong password first: it reaches the
    // service, which logs it; the refused logins before left no such line.
    int32_t removed = 0;
    ASSERT_EQ(pins->ForgetServicePin(U16(kServiceAddress).c_str(), kServicePort, &removed), 0u);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ResultKind(Login(u"a wrong password")), KIND_PASSWORD_MISMATCH);
    EXPECT_TRUE(WaitUntil([] { return Count(ServiceLog(), kPasswordMismatch) != 0; }));
    EXPECT_EQ(Count(ServiceLog(), kPasswordMismatch), 1u)
        << "a login refused for the changed key reached the service:\n" << ServiceLog();
    EXPECT_TRUE(Pins(pinsPath).empty()) << "a refused login pins nothing";
    ASSERT_EQ(Login(password), 0u);
    EXPECT_EQ(Pins(pinsPath), std::vector<std::string>{PinLine(second)});
    pins->Release();
}

// The command-line console in a folder of its own (it reads the service's port beside
// itself), its identity folder the default one below XDG_CONFIG_HOME.
class CommandLineConsole {
public:
    explicit CommandLineConsole(const std::string& root) : m_root(root), m_folder(root + "/clibin")
    {
        const std::string bin = fs::path(hvkos::ProgramFolder()).parent_path().string();
        fs::create_directories(m_folder);
        fs::copy_file(bin + "/hvk-console-cli", m_folder + "/hvk-console-cli", fs::copy_options::overwrite_existing);
        if (!fs::exists(m_folder + "/libhvk_process.so")) {
            fs::create_symlink(bin + "/libhvk_process.so", m_folder + "/libhvk_process.so");
        }
        hvktest::WriteTextFile(m_folder + "/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(kServicePort) + "\n");
        m_env = {{"HVK_MODULE_DIR", bin},
                 {"HVK_COMMON_APPDATA", root + "/cli"},
                 {"HVK_MC_DATA_FOLDER", ""},
                 {"HVK_MC_IDENTITY_FOLDER", ""},
                 {"XDG_CONFIG_HOME", root + "/cli-config"},
                 {"HOME", root + "/cli-home"}};
    }
    std::string PinsPath() const { return m_root + "/cli-config/Orvane/HVK/ServicePins.json"; }
    // Runs it to its end: the exit status; out gets its output and errors.
    int Run(const std::vector<std::string>& args, const std::string& input, std::string& out)
    {
        const std::string output = m_root + "/cli-output";
        std::vector<std::string> argv = {m_folder + "/hvk-console-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        hvktest::ChildOptions options;
        options.outputFile = output;
        options.truncateOutput = true;
        hvktest::ChildProcess cli;
        if (!cli.Start(argv, m_env, options)) {
            return -1;
        }
        cli.WriteInput(input);
        cli.CloseInput();
        const int status = cli.Wait(60000);
        out = hvktest::ReadTextFile(output);
        return status;
    }

private:
    std::string m_root;
    std::string m_folder;
    std::map<std::string, std::string> m_env;
};

TEST_F(ServicePinsTest, TheCommandLineConsoleShowsThePinItMakesAndHowToForgetIt)
{
    CommandLineConsole cli(g_stage->root->Path());
    const std::string secret = U8(password) + "\n";
    const std::string forget = std::string("forget-service ") + kServiceAddress + " " + std::to_string(kServicePort);
    const std::string first = ServiceFingerprint();
    ASSERT_EQ(first.size(), 64u);
    std::string out;

    // First login: the key is pinned and shown, with the way to forget it.
    ASSERT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 0) << out;
    EXPECT_NE(out.find("pinned"), std::string::npos) << out;
    EXPECT_NE(out.find(first), std::string::npos) << out;
    EXPECT_NE(out.find(forget), std::string::npos) << out;
    EXPECT_EQ(Pins(cli.PinsPath()), std::vector<std::string>{PinLine(first)});

    // Later logins with that key say nothing of it.
    ASSERT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 0) << out;
    EXPECT_EQ(out.find(first), std::string::npos) << out;

    // A new key is refused with both keys and the way out.
    g_stage->RestartServiceWithNewKey();
    ASSERT_FALSE(HasFatalFailure());
    const std::string second = ServiceFingerprint();
    ASSERT_EQ(second.size(), 64u);
    EXPECT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 1) << out;
    EXPECT_NE(out.find("CHANGED"), std::string::npos) << out;
    EXPECT_NE(out.find(first), std::string::npos) << out;
    EXPECT_NE(out.find(second), std::string::npos) << out;
    EXPECT_NE(out.find(forget), std::string::npos) << out;
    EXPECT_NE(out.find("0x6e2001b"), std::string::npos) << out;

    // Forgetting needs no password; then the next login pins the new key.
    EXPECT_EQ(cli.Run({"forget-service", kServiceAddress, std::to_string(kServicePort)}, "", out), 0) << out;
    EXPECT_NE(out.find("forgot"), std::string::npos) << out;
    EXPECT_TRUE(Pins(cli.PinsPath()).empty());
    EXPECT_EQ(cli.Run({"forget-service", kServiceAddress, std::to_string(kServicePort)}, "", out), 0) << out;
    EXPECT_NE(out.find("no key was pinned"), std::string::npos) << out;
    EXPECT_EQ(cli.Run({"forget-service", kServiceAddress, "port"}, "", out), 2) << out;
    ASSERT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 0) << out;
    EXPECT_NE(out.find(second), std::string::npos) << out;
    EXPECT_EQ(Pins(cli.PinsPath()), std::vector<std::string>{PinLine(second)});
}

TEST_F(ServicePinsTest, TheCommandLineConsoleRefusesAFolderThatOthersMayWrite)
{
    CommandLineConsole cli(g_stage->root->Path());
    const std::string secret = U8(password) + "\n";
    std::string out;
    // A first login makes the folder, the key, the certificate and the pins.
    ASSERT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 0) << out;
    const fs::path folder = fs::path(cli.PinsPath()).parent_path();
    struct Case {
        fs::path path;
        fs::perms loosened;
        const char* why;
    } cases[] = {
        {folder, fs::perms::all, "writable by group or others"},
        {folder, fs::perms::owner_all | fs::perms::group_all, "writable by group or others"},
        {cli.PinsPath(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write,
         "writable by group or others"},
        {folder / "identity.crt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write,
         "writable by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const fs::perms before = fs::status(c.path).permissions();
        fs::permissions(c.path, c.loosened);
        // Refused before any login, with one line that names the file and why.
        EXPECT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 2) << out;
        EXPECT_EQ(Count(out, "cannot be used"), 1u) << out;
        EXPECT_NE(out.find(c.path.string() + " is " + c.why), std::string::npos) << out;
        fs::permissions(c.path, before);
        ASSERT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 0) << out;
    }
    // A pins file that is a link is refused too.
    const fs::path moved = folder / "pins-elsewhere.json";
    fs::rename(cli.PinsPath(), moved);
    fs::create_symlink(moved, cli.PinsPath());
    EXPECT_EQ(cli.Run({"--server", kServiceAddress, "groups"}, secret, out), 2) << out;
    EXPECT_NE(out.find("is a symbolic link"), std::string::npos) << out;
    fs::remove(cli.PinsPath());
    fs::rename(moved, cli.PinsPath());
}

}  // namespace
