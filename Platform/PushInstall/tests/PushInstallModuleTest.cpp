// PushInstall.so through its factories: logon checks (account file and PAM), the
// description of this computer, and share checks against a local folder and a real SMB
// server (Samba on a loopback port).
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "IPushInstall.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/ObjectRef.h"
#include "hvktest/Loopback.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

// libsmbclient leaks the name of its log file each time a client context is made
// (debug_set_logfile, allocated with talloc, which this project never uses).
extern "C" const char* __lsan_default_suppressions() { return "leak:libtalloc.so\n"; }

namespace {

// TCP ports of these tests: the SMB server, and one where nothing listens.
constexpr int kSmbPort = 48445;
constexpr int kDeadSmbPort = 48446;

using hvktest::Ref;

// The object refuses logons until Init has been called on it.
Ref<ILsAuthentication> NewLsAuth()
{
    return hvktest::LoadRef<ILsAuthentication>("PushInstall.dll", "GetLsAuth");
}

Ref<IRsAuthentication> NewRsAuth()
{
    return hvktest::LoadRef<IRsAuthentication>("PushInstall.dll", "GetRsAuth");
}

bool Executable(const char* path) { return access(path, X_OK) == 0; }

// Gives each test a folder of its own and points the module's environment variables into it, so
// neither settings of the machine nor files of another test take part. Tests call Config before
// they make the module object they want to run with it.
class PushInstallModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty folder path.
        ASSERT_FALSE(m_folder.Path().empty());
        setenv("HVK_COMMON_APPDATA", m_folder.Path().c_str(), 1);
        setenv("HVK_NAMES_FILE", m_folder.File("names.ini").c_str(), 1);
        setenv("HVK_NETWIRE_CONFIG", m_folder.File("netwire.ini").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("HVK_NETWIRE_CONFIG");
        unsetenv("HVK_NAMES_FILE");
    }
    // The assertion returns only from this helper: a failed write marks the test as failed, but
    // its body runs on.
    void Config(const std::string& text) { ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("netwire.ini"), text)); }
    // Adds an account to the file backend's file with the hvk-account tool.
    int AddAccount(const std::string& user, const std::string& password)
    {
        // The password goes to the tool's standard input, ended by a newline, and so stays out of
        // the argument list, which other processes can read. The result is the tool's exit status.
        return hvktest::RunProgram({hvktest::BinFolder() + "/hvk-account", m_folder.File("accounts"), user},
                                   password + "\n");
    }

    hvktest::TempFolder m_folder;
};

// Reads UTF-16 text from a byte offset of a raw record, up to a zero unit or the end of the array.
// Taking the array by reference lets N be its real size; a plain pointer would not compile. Each
// unit is copied with memcpy, so the offset needs no alignment.
template <size_t N>
std::u16string WideAt(const uint8_t (&bytes)[N], size_t offset)
{
    std::u16string text;
    // The bound leaves room for a whole unit: with 976 bytes the last one read starts at 974.
    for (size_t i = offset; i + 1 < N; i += 2) {
        char16_t c;
        std::memcpy(&c, bytes + i, 2);
        if (c == 0) {
            break;
        }
        text += c;
    }
    return text;
}

}  // namespace

TEST_F(PushInstallModule, FileBackendChecksAccountsMadeByTheTool)
{
    Config("[Computer]\nName=AGENT1\nWorkgroup=OFFICE\n[Logon]\nBackend=file\nAccountFile=" + m_folder.File("accounts") + "\n");
    ASSERT_EQ(AddAccount("backup", "Pa55 word"), 0);
    ASSERT_EQ(AddAccount("admin", "Other1"), 0);
    // The tool answers 2 both for a name with a colon and for an empty password.
    EXPECT_EQ(AddAccount("bad:name", "x"), 2);
    EXPECT_EQ(AddAccount("nopass", ""), 2);
    EXPECT_EQ(hvktest::ReadTextFile(m_folder.File("accounts")).find("Pa55"), std::string::npos);

    Ref<ILsAuthentication> auth = NewLsAuth();
    ASSERT_TRUE(auth);
    EXPECT_NE(auth->CheckLogon(nullptr, u"backup", u"Pa55 word", 0), 0u) << "before Init";
    int32_t handle = 0;
    ASSERT_EQ(auth->Init(&handle), 0u);
    struct Case {
        const char16_t* domain;
        const char16_t* user;
        const char16_t* password;
        uint32_t kind;
    };
    // A null domain, ".", the computer's own name in any case and its workgroup all mean the local
    // accounts. Another domain is a mismatch even with the right password. A missing or empty user
    // and a null password are bad arguments, while an empty password is just a wrong one.
    const Case cases[] = {
        {nullptr, u"backup", u"Pa55 word", 0},
        {u".", u"backup", u"Pa55 word", 0},
        {u"agent1", u"backup", u"Pa55 word", 0},      // the own computer name
        {u"OFFICE", u"admin", u"Other1", 0},          // the own workgroup
        {nullptr, u"backup", u"pa55 word", KIND_PASSWORD_MISMATCH},
        {nullptr, u"nobody", u"Pa55 word", KIND_PASSWORD_MISMATCH},
        {nullptr, u"backup", u"", KIND_PASSWORD_MISMATCH},
        {u"OTHERDOMAIN", u"backup", u"Pa55 word", KIND_PASSWORD_MISMATCH},
        {nullptr, u"", u"Pa55 word", KIND_BAD_ARGUMENT},
        {nullptr, nullptr, u"Pa55 word", KIND_BAD_ARGUMENT},
        {nullptr, u"backup", nullptr, KIND_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultKind(auth->CheckLogon(c.domain, c.user, c.password, handle)), c.kind)
            << (c.user ? Utf16ToUtf8(c.user) : "(null)") << " / " << (c.password ? Utf16ToUtf8(c.password) : "(null)");
    }
    EXPECT_EQ(auth->Close(handle, 0), 0u);
}

TEST_F(PushInstallModule, UnknownBackendIsRefused)
{
    Config("[Logon]\nBackend=ldap\n");
    Ref<ILsAuthentication> auth = NewLsAuth();
    // Init accepts the unknown backend and the refusal comes at the logon, as KIND_FAILED, so a
    // configuration error does not look like a wrong password.
    ASSERT_EQ(auth->Init(nullptr), 0u);
    EXPECT_EQ(ResultKind(auth->CheckLogon(nullptr, u"root", u"x", 0)), KIND_FAILED);
}

TEST_F(PushInstallModule, PamBackendChecksASystemAccount)
{
    if (geteuid() != 0 || !Executable("/usr/sbin/useradd") || !Executable("/usr/sbin/chpasswd") ||
        !Executable("/usr/sbin/userdel")) {
        GTEST_SKIP() << "a test user cannot be made here (needs root, useradd, chpasswd and userdel)";
    }
    // The process id keeps runs apart, and the remainder limits it to five digits: 123456 gives
    // "hvkpam23456", well within the length Linux allows for a user name.
    const std::string user = "hvkpam" + std::to_string(getpid() % 100000);
    // The account gets no home folder, no group of its own and no login shell, so removing the
    // user later leaves nothing else behind.
    ASSERT_EQ(hvktest::RunProgram({"/usr/sbin/useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user}, ""), 0);
    // Declared as soon as the account exists, so that the destructor removes it even when a later
    // assertion leaves the test early.
    struct Cleanup {
        std::string user;
        ~Cleanup() { hvktest::RunProgram({"/usr/sbin/userdel", user}, ""); }
    } cleanup{user};
    // chpasswd reads "user:password" lines from its standard input.
    ASSERT_EQ(hvktest::RunProgram({"/usr/sbin/chpasswd"}, user + ":Right-Pass1\n"), 0);

    Config("[Logon]\nBackend=pam\n");
    Ref<ILsAuthentication> auth = NewLsAuth();
    ASSERT_EQ(auth->Init(nullptr), 0u);
    const std::u16string name = Utf8ToUtf16(user);
    EXPECT_EQ(auth->CheckLogon(nullptr, name.c_str(), u"Right-Pass1", 0), 0u);
    EXPECT_EQ(ResultKind(auth->CheckLogon(nullptr, name.c_str(), u"Wrong-Pass1", 0)), KIND_PASSWORD_MISMATCH);
    EXPECT_EQ(ResultKind(auth->CheckLogon(nullptr, name.c_str(), u"", 0)), KIND_PASSWORD_MISMATCH);
    // As with the file backend, an unknown account gives the same kind as a wrong password.
    EXPECT_EQ(ResultKind(auth->CheckLogon(nullptr, u"hvk-no-such-user", u"Right-Pass1", 0)),
              KIND_PASSWORD_MISMATCH);
}

TEST_F(PushInstallModule, LocalInformationWithConfiguredNames)
{
    Config("[Computer]\nName=AGENT2\nWorkgroup=LAB\nOSName=Windows Server 2012 R2 Standard\n");
    Ref<ILsAuthentication> auth = NewLsAuth();
    ASSERT_EQ(auth->Init(nullptr), 0u);

    // A raw buffer instead of the struct lets the test pin the byte layout itself. The first three
    // texts start 520 bytes, or 260 UTF-16 units, apart, and the memory size takes the last 8
    // bytes, 2332 to 2339.
    uint8_t local[2340];
    // With this filler a field the call leaves unwritten shows up as junk, not as a believable
    // empty text or zero.
    std::memset(local, 0xee, sizeof local);
    ASSERT_EQ(auth->GetLocalInfo(reinterpret_cast<LS_LOCAL_INFO*>(local)), 0u);
    EXPECT_EQ(WideAt(local, 520), u"LAB");
    EXPECT_EQ(WideAt(local, 1040), u"AGENT2");
    uint64_t memory = 0;
    // 2332 is not a multiple of 8, so the value is copied out instead of being read through a
    // 64-bit pointer.
    std::memcpy(&memory, local + 2332, 8);
    struct sysinfo system {};
    ASSERT_EQ(sysinfo(&system), 0);
    // totalram counts units of mem_unit bytes and is widened first so the product cannot overflow:
    // 4194304 units of 4096 bytes are 17179869184 bytes.
    EXPECT_EQ(memory, static_cast<uint64_t>(system.totalram) * system.mem_unit);
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(WideAt(local, 0), Utf8ToUtf16(self->pw_name)) << "the account the agent runs as";

    uint8_t os[976];
    ASSERT_EQ(auth->GetOSInfo(reinterpret_cast<LS_OS_INFO*>(os)), 0u);
    // The configured OSName wins over what the system says about itself; its text starts at byte
    // 12 of the record.
    EXPECT_EQ(WideAt(os, 12), u"Windows Server 2012 R2 Standard");

    const LS_CPU_INFO* cpus = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(auth->GetCpuList(&cpus, &count), 0u);
    const std::string cpuinfo = hvktest::ReadTextFile("/proc/cpuinfo");
    size_t processors = 0;
    // The first search has no newline because the file may begin with the word. Later ones ask for
    // it at the start of a line, so "processor" inside a value is not counted.
    for (size_t at = cpuinfo.find("processor"); at != std::string::npos; at = cpuinfo.find("\nprocessor", at + 1)) {
        ++processors;
    }
    EXPECT_EQ(count, processors);
    ASSERT_GE(count, 1u);
    const auto* first = reinterpret_cast<const uint8_t*>(cpus);
    uint32_t mhz = 0;
    std::memcpy(&mhz, first + 164, 4);
    // A clock and a name are demanded on every machine, although ParseCpuInfo alone leaves them 0
    // and empty for text that lacks them, as on ARM.
    EXPECT_GT(mhz, 0u);
    char16_t firstUnit = 0;
    std::memcpy(&firstUnit, first + 176, 2);
    EXPECT_NE(firstUnit, 0) << "a processor name";
    // Null output pointers must be answered with an error instead of being written through.
    EXPECT_NE(auth->GetCpuList(nullptr, &count), 0u);
    EXPECT_NE(auth->GetLocalInfo(nullptr), 0u);
}

TEST_F(PushInstallModule, LocalInformationFromTheSystem)
{
    // An empty configuration makes the module take its values from the system or from its
    // defaults.
    Config("");
    Ref<ILsAuthentication> auth = NewLsAuth();
    ASSERT_EQ(auth->Init(nullptr), 0u);
    LS_LOCAL_INFO local;
    ASSERT_EQ(auth->GetLocalInfo(&local), 0u);
    char host[256] = {};
    // gethostname need not end a name it has cut short. The zeroed buffer and the length one below
    // its size keep the last byte zero.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string shortName(host);
    // Only the part before the first dot is expected: "pc1.lab.example" gives "pc1". Without a
    // dot, find returns npos and substr keeps the whole name.
    shortName = shortName.substr(0, shortName.find('.'));
    EXPECT_EQ(std::u16string(local.computerName), Utf8ToUtf16(shortName));
    // The default when no workgroup is configured.
    EXPECT_EQ(std::u16string(local.workgroup), u"WORKGROUP");

    LS_OS_INFO os;
    ASSERT_EQ(auth->GetOSInfo(&os), 0u);
    const std::string release = hvktest::ReadTextFile("/etc/os-release");
    const size_t at = release.find("PRETTY_NAME=\"");
    if (at != std::string::npos) {
        // 13 is the length of PRETTY_NAME=" with its opening quote, so start is the first
        // character of the value. A system whose file lacks this quoted line skips the comparison.
        const size_t start = at + 13;
        EXPECT_EQ(std::u16string(os.osName), Utf8ToUtf16(release.substr(start, release.find('"', start) - start)));
    }
    EXPECT_GT(os.major, 0u);
}

TEST_F(PushInstallModule, ShareCheckOfLocalFolders)
{
    Config("");
    Ref<IRsAuthentication> auth = NewRsAuth();
    ASSERT_TRUE(auth);
    const std::u16string folder = Utf8ToUtf16(m_folder.Path());
    EXPECT_NE(auth->CheckShare(folder.c_str(), u"", u""), 0u) << "before Init";
    int32_t handle = 0;
    ASSERT_EQ(auth->Init(&handle), 0u);
    ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("file.txt"), "x"));
    struct Case {
        std::u16string path;
        uint32_t kind;
    };
    // The check wants a folder, so a regular file counts as not found, just like a missing path.
    // Relative paths, drive paths and a server without a share are bad arguments. The made-up user
    // and password play no part for local folders.
    const Case cases[] = {
        {folder, 0},
        {folder + u"/", 0},
        {folder + u"/missing", KIND_SHARE_NOT_FOUND},
        {folder + u"/file.txt", KIND_SHARE_NOT_FOUND},
        {u"relative/path", KIND_BAD_ARGUMENT},
        {u"C:\\Backup", KIND_BAD_ARGUMENT},
        {u"\\\\server", KIND_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultKind(auth->CheckShare(c.path.c_str(), u"user", u"pw")), c.kind) << Utf16ToUtf8(c.path);
    }
    EXPECT_EQ(ResultKind(auth->CheckShare(nullptr, u"u", u"p")), KIND_BAD_ARGUMENT);
    EXPECT_EQ(ResultKind(auth->CheckShare(u"", u"u", u"p")), KIND_BAD_ARGUMENT);
    EXPECT_EQ(auth->Close(&handle), 0u);
}

namespace {

// Samba serving one share on 127.0.0.1:kSmbPort from a private configuration: its own
// state folders and password database; the SMB account "hvkshare" maps to root.
class SambaServer {
public:
    // Builds the folders, the configuration and the password database, then starts smbd and waits
    // for its port. On failure it returns false with the reason in why, and the caller skips its
    // test. The folder must outlive this object, as smbd keeps its state there.
    bool Start(const hvktest::TempFolder& folder, std::string& why)
    {
        if (geteuid() != 0 || !Executable("/usr/sbin/smbd") || !Executable("/usr/bin/smbpasswd")) {
            why = "Samba cannot run here (needs root, smbd and smbpasswd)";
            return false;
        }
        const std::string base = folder.File("smb");
        // mkdir makes no parents, so the order counts: the empty entry makes the base folder
        // first, and "/share" comes before "/share/folder".
        for (const char* sub : {"", "/priv", "/lock", "/state", "/cache", "/pid", "/ncalrpc", "/log", "/share",
                                "/share/folder"}) {
            mkdir((base + sub).c_str(), 0700);
        }
        const std::string conf = base + "/smb.conf";
        // The client name on the right becomes the Unix user on the left. That is why the password
        // below is stored for root and the share admits root, while the tests log on as hvkshare.
        hvktest::WriteTextFile(base + "/usermap", "root = hvkshare\n");
        // Every state path lies under the test's folder, so a Samba installed on the machine keeps
        // its own data, and the server binds to loopback only.
        hvktest::WriteTextFile(conf,
                               "[global]\n"
                               "  workgroup = HVKTEST\n  server role = standalone server\n"
                               "  smb ports = " + std::to_string(kSmbPort) + "\n"
                               "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
                               "  private dir = " + base + "/priv\n  lock directory = " + base + "/lock\n"
                               "  state directory = " + base + "/state\n  cache directory = " + base + "/cache\n"
                               "  pid directory = " + base + "/pid\n  ncalrpc dir = " + base + "/ncalrpc\n"
                               "  log file = " + base + "/log/log.%m\n"
                               "  passdb backend = tdbsam:" + base + "/priv/passdb.tdb\n"
                               "  username map = " + base + "/usermap\n"
                               "  disable netbios = yes\n  load printers = no\n  printing = bsd\n"
                               "  printcap name = /dev/null\n  disable spoolss = yes\n"
                               "  server min protocol = SMB2\n"
                               "[backup]\n  path = " + base + "/share\n  read only = no\n  valid users = root\n");
        // The -c option selects the private configuration and with it the private database. With
        // -s the tool reads from standard input, where it expects the new password twice.
        if (hvktest::RunProgram({"/usr/bin/smbpasswd", "-c", conf, "-s", "-a", "root"}, "Share-Pass1\nShare-Pass1\n") != 0) {
            why = "smbpasswd could not add the test account";
            return false;
        }
        // In the foreground smbd stays the child that was started, so the destructor can end it;
        // as a daemon it would detach.
        if (!m_smbd.Start({"/usr/sbin/smbd", "--foreground", "--no-process-group", "-s", conf}, {}, true)) {
            why = "smbd did not start";
            return false;
        }
        // A started process does not yet have its port open, and a share check made too early
        // would find the server unreachable.
        if (hvktest::WaitUntil([] { return hvktest::LoopbackListening(kSmbPort); }, 20000, 100)) {
            return true;
        }
        why = "smbd did not listen on its port";
        return false;
    }
    // Runs after a failed Start too, so Terminate has to cope with a child that was never started.
    ~SambaServer() { m_smbd.Terminate(); }

private:
    hvktest::ChildProcess m_smbd;
};

}  // namespace

TEST_F(PushInstallModule, ShareCheckOverSmb)
{
    SambaServer samba;
    std::string why;
    if (!samba.Start(m_folder, why)) {
        GTEST_SKIP() << why;
    }
    Config("[Share]\nSmbPort=" + std::to_string(kSmbPort) + "\n");
    // Gives BACKUPSRV an address without DNS; the third case below depends on it.
    ASSERT_TRUE(hvktest::WriteTextFile(m_folder.File("names.ini"), "[names]\nBACKUPSRV=127.0.0.1\n"));
    Ref<IRsAuthentication> auth = NewRsAuth();
    int32_t handle = 0;
    ASSERT_EQ(auth->Init(&handle), 0u);
    struct Case {
        const char16_t* path;
        const char16_t* user;
        const char16_t* password;
        uint32_t kind;
    };
    // The third case also covers a trailing backslash and a domain before the user. A wrong or
    // empty password and an unknown user all count as access denied, and a missing share gives the
    // same kind as a missing folder. The path with ".." is a bad argument, even with a valid
    // logon.
    const Case cases[] = {
        {u"\\\\127.0.0.1\\backup", u"hvkshare", u"Share-Pass1", 0},
        {u"\\\\127.0.0.1\\backup\\folder", u"hvkshare", u"Share-Pass1", 0},
        {u"\\\\BACKUPSRV\\backup\\folder\\", u"HVKTEST\\hvkshare", u"Share-Pass1", 0},
        {u"\\\\127.0.0.1\\backup\\folder", u"hvkshare", u"wrong", KIND_SHARE_ACCESS_DENIED},
        {u"\\\\127.0.0.1\\backup\\folder", u"hvkshare", u"", KIND_SHARE_ACCESS_DENIED},
        {u"\\\\127.0.0.1\\backup\\folder", u"nobody", u"Share-Pass1", KIND_SHARE_ACCESS_DENIED},
        {u"\\\\127.0.0.1\\backup\\missing", u"hvkshare", u"Share-Pass1", KIND_SHARE_NOT_FOUND},
        {u"\\\\127.0.0.1\\noshare", u"hvkshare", u"Share-Pass1", KIND_SHARE_NOT_FOUND},
        {u"\\\\127.0.0.1\\backup\\..\\..", u"hvkshare", u"Share-Pass1", KIND_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultKind(auth->CheckShare(c.path, c.user, c.password)), c.kind)
            << Utf16ToUtf8(c.path) << " as " << Utf16ToUtf8(c.user);
    }
    EXPECT_EQ(auth->Close(&handle), 0u);

    // Nothing listens on the configured port.
    Config("[Share]\nSmbPort=" + std::to_string(kDeadSmbPort) + "\n");
    // A new object is made after the configuration has changed. Samba still listens on kSmbPort
    // with a valid share and account, so using the old port would succeed here instead of being
    // unreachable.
    Ref<IRsAuthentication> dead = NewRsAuth();
    ASSERT_EQ(dead->Init(nullptr), 0u);
    EXPECT_EQ(ResultKind(dead->CheckShare(u"\\\\127.0.0.1\\backup", u"hvkshare", u"Share-Pass1")),
              KIND_SHARE_UNREACHABLE);
}

TEST_F(PushInstallModule, PasswordsNeverReachTheLog)
{
    const std::u16string password = u"Very-Secret-4711";
    Config("[Logon]\nBackend=file\nAccountFile=" + m_folder.File("accounts") + "\n[Share]\nSmbPort=" +
           std::to_string(kDeadSmbPort) + "\n");
    // The account exists with another password, so the first logon fails on the password and not
    // on a missing account.
    ASSERT_EQ(AddAccount("backup", "Other-Pass1"), 0);
    Ref<ILsAuthentication> ls = NewLsAuth();
    Ref<IRsAuthentication> rs = NewRsAuth();
    ASSERT_EQ(ls->Init(nullptr), 0u);
    ASSERT_EQ(rs->Init(nullptr), 0u);
    // The four calls fail in different ways: a wrong password, a foreign domain, a server that
    // does not answer and a missing folder. Each is a place where a log line could include the
    // arguments.
    EXPECT_NE(ls->CheckLogon(nullptr, u"backup", password.c_str(), 0), 0u);
    EXPECT_NE(ls->CheckLogon(u"ELSEWHERE", u"backup", password.c_str(), 0), 0u);
    EXPECT_NE(rs->CheckShare(u"\\\\127.0.0.1\\backup", u"backup", password.c_str()), 0u);
    EXPECT_NE(rs->CheckShare(Utf8ToUtf16(m_folder.File("missing")).c_str(), u"backup", password.c_str()), 0u);

    const std::string secret = Utf16ToUtf8(password);
    // The same password as raw UTF-16, 16 characters in 32 bytes. In a log that holds wide text,
    // the UTF-8 search alone would miss it.
    const std::string secret16(reinterpret_cast<const char*>(password.data()), password.size() * 2);
    size_t logBytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path())) {
        // Only files below a Logs folder are searched; the configuration and the accounts file lie
        // in the same tree but are no logs.
        if (entry.is_regular_file() && entry.path().string().find("/Logs/") != std::string::npos) {
            const std::string text = hvktest::ReadTextFile(entry.path().string());
            logBytes += text.size();
            EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
            EXPECT_EQ(text.find(secret16), std::string::npos) << entry.path();
        }
    }
    // Without this the test would pass when nothing was logged or the logs went elsewhere.
    EXPECT_GT(logBytes, 0u) << "the failures were logged";
}
