// The stored credential form through the exports of NodeMgr.so, bound by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Locks.h"
#include "ModuleBinding.h"
#include "StoredCredential.h"
#include "hvkos/ModuleLoader.h"
#include "hvkos/NamedEvent.h"
#include "hvktest/DataRootEnvironment.h"
#include "hvktest/KeyFileSpoils.h"
#include "hvktest/OlderCredentialForms.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;

namespace {

// Logs of this test binary go to its own data folder.
auto* const g_data = new hvktest::DataRootEnvironment("hvk-credentials-");
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(g_data);

struct Exports {
    PFN_ConvertToPsw to = nullptr;
    PFN_ConvertFromPsw from = nullptr;
};

Exports BindByName()
{
    Exports e;
    e.to = reinterpret_cast<PFN_ConvertToPsw>(LoadProc(HVK_NODEMGR_MODULE, "ConvertToPsw"));
    e.from = reinterpret_cast<PFN_ConvertFromPsw>(LoadProc(HVK_NODEMGR_MODULE, "ConvertFromPsw"));
    return e;
}

// The size-query pattern of every caller: ask, allocate, convert.
template <class Fn>
RESULT64 Convert(Fn fn, const std::u16string& in, std::u16string& out)
{
    uint32_t size = 0;
    RESULT64 code = fn(in.data(), static_cast<uint32_t>(in.size()), nullptr, &size);
    if (ResultKind(code) != KIND_BUFFER_TOO_SMALL)
        return code;
    std::vector<char16_t> buffer(size, u'#');
    const uint32_t capacity = size;
    code = fn(in.data(), static_cast<uint32_t>(in.size()), buffer.data(), &size);
    if (code == 0) {
        EXPECT_EQ(size, capacity);                      // left as the caller gave it
        EXPECT_EQ(buffer[capacity - 1], u'\0');         // result + terminator fill it
        out.assign(buffer.data(), capacity - 1);
    }
    return code;
}

Exports CopyWithSettings(const std::string& name, const char* settings);

// The key every installation shared before each made its own, now set explicitly: the line
// format is checked against fixed texts under it.
constexpr const char* kFormerKeySetting = "[Credentials]\nStoreKey=4DFDD0392026D1FDC2C4A79BBA2C039C\n";
const char16_t kFormerPassword[] = u"BTzMMFm8+xk=\n";  // "password" under that key

class StoredCredential : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = BindByName();
        ASSERT_NE(m.to, nullptr);
        ASSERT_NE(m.from, nullptr);
    }
    std::u16string Store(const std::u16string& plain)
    {
        std::u16string stored;
        EXPECT_EQ(Convert(m.to, plain, stored), 0u);
        return stored;
    }
    Exports m;
};

// Texts whose UTF-8 bytes cross the line lengths of the stored form.
const std::u16string kPlainTexts[] = {
    u"", u"a", u"password", u"P\u00e4ssw\u00f6rd \u20ac\U0001F600", std::u16string(48, u'x'),
    std::u16string(49, u'x'), std::u16string(300, u'\u4e2d'), u"with\nline\rbreaks\tand \"quotes\"",
};

TEST_F(StoredCredential, RoundTripsThroughTheSizeQuery)
{
    for (const std::u16string& plain : kPlainTexts) {
        std::u16string stored;
        ASSERT_EQ(Convert(m.to, plain, stored), 0u);
        for (char16_t c : stored) {
            EXPECT_LT(c, 0x80);                         // ASCII only
        }
        if (!plain.empty()) {
            EXPECT_NE(stored, plain);
        }
        std::u16string back;
        ASSERT_EQ(Convert(m.from, stored, back), 0u);
        EXPECT_EQ(back, plain);
    }
}

TEST_F(StoredCredential, StoredLineFormat)
{
    // Fixed expected texts under a key set in the settings.
    m = CopyWithSettings("former-key-format", kFormerKeySetting);
    ASSERT_TRUE(m.to && m.from);
    EXPECT_EQ(Store(u"password"), kFormerPassword);
    EXPECT_EQ(Store(u"P\u00e4ssw\u00f6rd \u20ac\U0001F600"), u"JZ4bMF2kSssyJevAmKer+SOy\n");
    // 49 bytes: 64 characters, a line feed, then a second line of 4 and its line feed.
    EXPECT_EQ(Store(std::u16string(49, u'x')),
              u"DSXHO1ar8QU4ObNaYnMjHsNK6a+AFYSOc3G/9K3AoZHRF6BWJMjIavJkGSXpMcS8\nsQ==\n");
    // 48 bytes: one line.
    const std::u16string one = Store(std::u16string(48, u'x'));
    EXPECT_EQ(one.size(), 65u);
    EXPECT_EQ(one.find(u'\n'), 64u);
    // Empty in, empty out.
    EXPECT_EQ(Store(u""), u"");
    std::u16string back = u"not empty";
    EXPECT_EQ(Convert(m.from, u"", back), 0u);
    EXPECT_EQ(back, u"");
}

TEST_F(StoredCredential, SizeProtocol)
{
    m = CopyWithSettings("former-key-sizes", kFormerKeySetting);
    ASSERT_TRUE(m.to && m.from);
    const std::u16string plain = u"password";
    const std::u16string stored = kFormerPassword;   // 13 characters
    struct Direction {
        PFN_ConvertToPsw fn;
        const std::u16string& in;
        const std::u16string& out;
        RESULT64 tooSmall;
    };
    for (const Direction& d : {Direction{m.to, plain, stored, PSW_TO_BUFFER_TOO_SMALL},
                               Direction{m.from, stored, plain, PSW_FROM_BUFFER_TOO_SMALL}}) {
        const uint32_t needed = static_cast<uint32_t>(d.out.size() + 1);
        const uint32_t chars = static_cast<uint32_t>(d.in.size());
        // A null buffer gives the size, whatever the capacity claims.
        uint32_t size = 1000;
        EXPECT_EQ(d.fn(d.in.data(), chars, nullptr, &size), d.tooSmall);
        EXPECT_EQ(size, needed);
        // One unit short: the size again, the buffer untouched.
        std::vector<char16_t> buffer(needed + 4, u'#');
        size = needed - 1;
        EXPECT_EQ(d.fn(d.in.data(), chars, buffer.data(), &size), d.tooSmall);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(buffer[0], u'#');
        // Exactly length + 1: success, the size keeps the capacity.
        size = needed;
        EXPECT_EQ(d.fn(d.in.data(), chars, buffer.data(), &size), 0u);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(std::u16string(buffer.data()), d.out);
        EXPECT_EQ(buffer[needed], u'#');                  // nothing written past it
        // A larger buffer: the size is left as given.
        size = needed + 4;
        EXPECT_EQ(d.fn(d.in.data(), chars, buffer.data(), &size), 0u);
        EXPECT_EQ(size, needed + 4);
    }
}

TEST_F(StoredCredential, NullArgumentsAreRefused)
{
    char16_t buffer[8];
    uint32_t size = 8;
    EXPECT_EQ(m.to(nullptr, 3, buffer, &size), PSW_TO_NULL_INPUT);
    EXPECT_EQ(m.from(nullptr, 3, buffer, &size), PSW_FROM_NULL_INPUT);
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(IsKind(m.to(u"abc", 3, buffer, nullptr), KIND_BAD_ARGUMENT));
    EXPECT_TRUE(IsKind(m.from(u"QUJD", 4, buffer, nullptr), KIND_BAD_ARGUMENT));
}

TEST_F(StoredCredential, FormWithoutItsFinalLineFeedStillDecodes)
{
    // Ini files and JSON strings lose the final line feed; the password must survive it
    // (and not come back empty).
    const std::u16string plain = std::u16string(60, u'k') + u"\u00e9";
    const std::u16string stored = Store(plain);
    ASSERT_EQ(stored.back(), u'\n');
    ASSERT_NE(stored.find(u'\n'), stored.size() - 1);   // two lines

    std::u16string noFinal = stored.substr(0, stored.size() - 1);
    std::u16string noBreaks;
    std::u16string crlf;
    for (char16_t c : stored) {
        if (c == u'\n') {
            crlf += u"\r\n";
        } else {
            noBreaks += c;
            crlf += c;
        }
    }
    for (const std::u16string& variant : {noFinal, noBreaks, crlf}) {
        std::u16string back;
        ASSERT_EQ(Convert(m.from, variant, back), 0u);
        EXPECT_EQ(back, plain);
    }
    // A one-line form without its line feed.
    std::u16string back;
    ASSERT_EQ(Convert(m.from, u"BTzMMFm8+xk=", back), 0u);
    EXPECT_EQ(back, u"password");
}

TEST_F(StoredCredential, GarbageIsAFailureNotAPassword)
{
    const std::u16string garbage[] = {
        u"\n",              // no data at all
        u"\r\n\n",
        u"====",            // padding only
        u"!!!!",
        u"BTzMMFm8+xk",     // cut-off group
        u"BTz",
        u"BTzM MFm8+xk=",   // a blank
        u"BTzMMFm8+xk=\t",
        u"-----BEGIN",
        u"QQ==QUJD",        // data after the padding
        u"BTzMMFm8+x\u00e9=",
        std::u16string(u"BTzM\0MFm8+xk=", 13),
    };
    for (const std::u16string& text : garbage) {
        char16_t buffer[64] = {u'#'};
        uint32_t size = 64;
        EXPECT_EQ(m.from(text.data(), static_cast<uint32_t>(text.size()), buffer, &size),
                  PSW_FROM_FAILED)
            << std::string(text.begin(), text.end());
        EXPECT_EQ(buffer[0], u'#');
        EXPECT_EQ(size, 64u);
    }
}

TEST_F(StoredCredential, UnpairedSurrogatesDoNotComeBackUnchanged)
{
    // The code page is UTF-8: only an unpaired surrogate falls outside it.
    std::u16string back;
    ASSERT_EQ(Convert(m.from, Store(u"a\xD800" u"b\xDFFF"), back), 0u);
    EXPECT_EQ(back, u"a\uFFFDb\uFFFD");
}

TEST_F(StoredCredential, EightThreadsUnderTheNamedEventLock)
{
    // The hosting process creates the event; every conversion then takes it.
    CEventLock creator(false);
    ASSERT_TRUE(creator.IsValid());

    // While the lock is held elsewhere a conversion waits for it.
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    creator.Lock();
    std::thread blocked([&] {
        started = true;
        std::u16string stored;
        EXPECT_EQ(Convert(m.to, u"waits", stored), 0u);
        done = true;
    });
    // Once the conversion is under way, it does not end while the lock is held.
    EXPECT_TRUE(hvktest::WaitUntil([&] { return started.load(); }, 30000, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
    creator.Unlock();
    blocked.join();
    EXPECT_TRUE(done.load());

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                const std::u16string plain =
                    u"pw-" + std::u16string(static_cast<size_t>(t + i % 70), u'\u00e9') + u"\U0001F511";
                std::u16string stored, back;
                if (Convert(m.to, plain, stored) != 0 || Convert(m.from, stored, back) != 0 ||
                    back != plain)
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);

    // Every guard gave the event back: it is signalled again.
    hvkos::EventHandle event = hvkos::OpenNamedEvent(CEventLock::EventName(hvkos::CurrentProcessId()));
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(hvkos::WaitNamedEvent(event, 0));
    hvkos::SetNamedEvent(event);
    hvkos::CloseNamedEvent(event);
}

// ---- The key setting ------------------------------------------------------------------

// A copy of NodeMgr.so in a folder of its own, with the given settings file beside it.
Exports CopyWithSettings(const std::string& name, const char* settings)
{
    const fs::path folder = fs::path(g_data->Root()) / name;
    fs::create_directories(folder);
    fs::copy_file(fs::path(hvkos::ModuleFolder()) / "NodeMgr.so", folder / "NodeMgr.so",
                  fs::copy_options::overwrite_existing);
    if (settings) {
        std::ofstream ini(folder / "NodeMgr.ini");
        ini << settings;
    }
    unsigned error = 0;
    void* module = hvkos::LoadModuleFrom(folder.string(), HVK_NODEMGR_MODULE, &error);
    Exports e;
    if (!module)
        return e;
    e.to = reinterpret_cast<PFN_ConvertToPsw>(hvkos::FindExport(module, "ConvertToPsw"));
    e.from = reinterpret_cast<PFN_ConvertFromPsw>(hvkos::FindExport(module, "ConvertFromPsw"));
    return e;
}

TEST_F(StoredCredential, KeyComesFromTheSettingBesideTheModule)
{
    const Exports other =
        CopyWithSettings("other-key", "[Credentials]\nStoreKey=00112233445566778899AABBCCDDEEFF\n");
    ASSERT_TRUE(other.to && other.from);
    std::u16string stored;
    ASSERT_EQ(Convert(other.to, u"password", stored), 0u);
    EXPECT_EQ(stored, u"9TrfJOVIE+E=\n");
    std::u16string back;
    ASSERT_EQ(Convert(other.from, stored, back), 0u);
    EXPECT_EQ(back, u"password");
    // A form made under one key does not read back under another.
    if (Convert(m.from, stored, back) == 0) {
        EXPECT_NE(back, u"password");
    }

    // A malformed setting refuses to convert rather than fall back to another key.
    const Exports broken = CopyWithSettings("broken-key", "[Credentials]\nStoreKey=not-a-key\n");
    ASSERT_TRUE(broken.to && broken.from);
    uint32_t size = 0;
    EXPECT_EQ(broken.to(u"password", 8, nullptr, &size), PSW_TO_NO_KEY);
    EXPECT_EQ(broken.from(u"BTzMMFm8+xk=\n", 13, nullptr, &size), PSW_FROM_NO_KEY);

    // A settings file without the key: the installation's own key, never the former
    // built-in one.
    const Exports absent = CopyWithSettings("no-key", "[Other]\nX=1\n");
    ASSERT_TRUE(absent.to);
    ASSERT_EQ(Convert(absent.to, u"password", stored), 0u);
    EXPECT_NE(stored, kFormerPassword);
}

// Points the data root at a folder of its own while it lives (the key's folder when no
// message centre names one).
class DataRootAt {
public:
    explicit DataRootAt(const fs::path& root)
    {
        const char* old = std::getenv("HVK_COMMON_APPDATA");
        m_old = old ? old : "";
        fs::create_directories(root);
        setenv("HVK_COMMON_APPDATA", root.c_str(), 1);
    }
    ~DataRootAt() { setenv("HVK_COMMON_APPDATA", m_old.c_str(), 1); }

private:
    std::string m_old;
};

TEST_F(StoredCredential, EachInstallationStoresUnderAKeyOfItsOwn)
{
    const fs::path rootA = fs::path(g_data->Root()) / "install-a";
    const fs::path rootB = fs::path(g_data->Root()) / "install-b";
    std::u16string formA, formB, back;
    {
        DataRootAt at(rootA);
        const Exports a = CopyWithSettings("install-a-module", nullptr);
        ASSERT_TRUE(a.to && a.from);
        ASSERT_EQ(Convert(a.to, u"password", formA), 0u);
        ASSERT_EQ(Convert(a.from, formA, back), 0u);
        EXPECT_EQ(back, u"password");
        // A form stored under the former built-in key still reads (and is stored under the
        // installation's key at its next write).
        ASSERT_EQ(Convert(a.from, kFormerPassword, back), 0u);
        EXPECT_EQ(back, u"password");
    }
    {
        DataRootAt at(rootB);
        const Exports b = CopyWithSettings("install-b-module", nullptr);
        ASSERT_TRUE(b.to && b.from);
        ASSERT_EQ(Convert(b.to, u"password", formB), 0u);
        // Another installation: another form, and the first one's form is not readable.
        EXPECT_NE(formB, formA);
        EXPECT_NE(formB, kFormerPassword);
        EXPECT_EQ(Convert(b.from, formA, back), PSW_FROM_OTHER_KEY);
    }
    // The key is a private file of the installation, found again by its next process.
    const fs::path keyFile = rootA / "Orvane" / "HVK" / "credential.key";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(keyFile), 33u);
    {
        DataRootAt at(rootA);
        const Exports again = CopyWithSettings("install-a-restarted", nullptr);
        ASSERT_EQ(Convert(again.from, formA, back), 0u);
        EXPECT_EQ(back, u"password");
    }
    // A key file that others may read is refused, never used or replaced.
    const fs::path rootC = fs::path(g_data->Root()) / "install-c";
    fs::create_directories(rootC / "Orvane" / "HVK");
    fs::permissions(rootC / "Orvane", fs::perms::owner_all);
    fs::permissions(rootC / "Orvane" / "HVK", fs::perms::owner_all);
    fs::copy_file(keyFile, rootC / "Orvane" / "HVK" / "credential.key");
    fs::permissions(rootC / "Orvane" / "HVK" / "credential.key", fs::perms::others_read, fs::perm_options::add);
    {
        DataRootAt at(rootC);
        const Exports open = CopyWithSettings("install-c-module", nullptr);
        uint32_t size = 0;
        EXPECT_EQ(open.to(u"password", 8, nullptr, &size), PSW_TO_NO_KEY);
        EXPECT_EQ(open.from(formA.data(), static_cast<uint32_t>(formA.size()), nullptr, &size), PSW_FROM_NO_KEY);
    }
}

// ---- Sealed forms, older forms, and a key that is lost ----------------------------------

std::string Base64Decode(const std::u16string& form)
{
    const std::string text(form.begin(), form.end());
    std::string clean;
    for (char c : text)
        if (c != '\n' && c != '\r')
            clean += c;
    std::string bytes(clean.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    size_t pad = 0;
    for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i)
        ++pad;
    bytes.resize(bytes.size() - pad);
    return bytes;
}

std::u16string Base64Encode(const std::string& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(n));
    return std::u16string(text.begin(), text.end()) + u"\n";
}

// A form as installations stored it before forms were sealed: RC4 under the installation's
// key of a short mark and the text.
std::u16string MarkedRc4Form(const fs::path& keyFile, const std::string& text)
{
    const std::string form = hvktest::OlderForm(hvktest::KeyHexOfFile(keyFile.string()), text, true);
    return std::u16string(form.begin(), form.end());
}

// The lines of this process's logs (below the test's data root, wherever a test pointed
// the data root) that hold needle.
size_t LogLinesWith(const std::string& needle)
{
    return hvktest::CountLinesWith(g_data->Root(), "." + std::to_string(getpid()) + ".log", needle);
}

// One installation: its data root, and a process of it started anew at each Start (a fresh
// copy of the module, which settles its key again).
struct Installation {
    explicit Installation(const std::string& name) : name(name), root(fs::path(g_data->Root()) / name) {}
    Exports Start()
    {
        DataRootAt at(root);
        Exports e = CopyWithSettings(name + "-run" + std::to_string(++runs), nullptr);
        // The first conversion settles the key, under this installation's data root.
        uint32_t size = 0;
        e.to(u"x", 1, nullptr, &size);
        return e;
    }
    fs::path KeyFile() const { return root / "Orvane" / "HVK" / "credential.key"; }
    fs::path CheckFile() const { return root / "Orvane" / "HVK" / "credential.check"; }

    std::string name;
    fs::path root;
    int runs = 0;
};

constexpr char16_t kSealedPrefix[] = u"HVKcred2";

TEST_F(StoredCredential, SealedFormsAreFreshEachTimeAndRefuseAnyChange)
{
    Installation inst("sealed");
    const Exports e = inst.Start();
    ASSERT_TRUE(e.to && e.from);
    const std::u16string secret = u"Secret-Account-Pw";
    std::u16string first, second, back;
    ASSERT_EQ(Convert(e.to, secret, first), 0u);
    ASSERT_EQ(Convert(e.to, secret, second), 0u);
    EXPECT_NE(first, second);  // one text stored twice: two forms
    EXPECT_EQ(first.rfind(kSealedPrefix, 0), 0u);
    ASSERT_EQ(Convert(e.from, first, back), 0u);
    EXPECT_EQ(back, secret);
    ASSERT_EQ(Convert(e.from, second, back), 0u);
    EXPECT_EQ(back, secret);

    // Every byte changed, and the form cut short, in turn: an error, never a text.
    const std::string bytes = Base64Decode(first);
    ASSERT_EQ(bytes.size(), 38u + 17u);
    std::vector<std::string> changed;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string one = bytes;
        one[i] = static_cast<char>(one[i] ^ 0x20);
        changed.push_back(one);
    }
    changed.push_back(bytes.substr(0, bytes.size() - 1));
    changed.push_back(bytes.substr(0, 38));
    for (size_t i = 0; i < changed.size(); ++i) {
        char16_t buffer[128] = {u'#'};
        uint32_t size = 128;
        const std::u16string form = Base64Encode(changed[i]);
        const RESULT64 r = e.from(form.data(), static_cast<uint32_t>(form.size()), buffer, &size);
        EXPECT_TRUE(IsKind(r, KIND_CREDENTIAL_DAMAGED) || IsKind(r, KIND_CREDENTIAL_KEY))
            << "case " << i << " code " << std::hex << r;
        EXPECT_EQ(buffer[0], u'#') << i;
    }
    // A form refused leaves the next one whole.
    ASSERT_EQ(Convert(e.from, first, back), 0u);
    EXPECT_EQ(back, secret);

    // Two texts of one length: the forms' enciphered parts do not XOR to the texts' XOR.
    const std::string a = "Password-One-11", b = "Password-Two-22";
    std::u16string formA, formB;
    ASSERT_EQ(Convert(e.to, std::u16string(a.begin(), a.end()), formA), 0u);
    ASSERT_EQ(Convert(e.to, std::u16string(b.begin(), b.end()), formB), 0u);
    const std::string bytesA = Base64Decode(formA), bytesB = Base64Decode(formB);
    ASSERT_EQ(bytesA.size(), bytesB.size());
    std::string formsXor(bytesA.size(), '\0'), textsXor(a.size(), '\0');
    for (size_t i = 0; i < bytesA.size(); ++i)
        formsXor[i] = static_cast<char>(bytesA[i] ^ bytesB[i]);
    for (size_t i = 0; i < a.size(); ++i)
        textsXor[i] = static_cast<char>(a[i] ^ b[i]);
    EXPECT_EQ(formsXor.find(textsXor), std::string::npos);
}

TEST_F(StoredCredential, OlderFormsStillReadAndAreStoredSealedAtTheirNextWrite)
{
    Installation inst("older-forms");
    const Exports e = inst.Start();
    ASSERT_TRUE(e.to && e.from);
    struct Older {
        const char* what;
        std::u16string form;
        std::u16string text;
    };
    const Older older[] = {
        {"former built-in key", kFormerPassword, u"password"},
        {"marked, the installation's key", MarkedRc4Form(inst.KeyFile(), "Old-Marked-Pw"), u"Old-Marked-Pw"},
    };
    for (const Older& o : older) {
        std::u16string back, rewritten, again;
        ASSERT_EQ(Convert(e.from, o.form, back), 0u) << o.what;
        EXPECT_EQ(back, o.text) << o.what;
        // Its next write (the text stored again) is sealed.
        ASSERT_EQ(Convert(e.to, back, rewritten), 0u);
        EXPECT_EQ(rewritten.rfind(kSealedPrefix, 0), 0u) << o.what;
        ASSERT_EQ(Convert(e.from, rewritten, again), 0u);
        EXPECT_EQ(again, o.text) << o.what;
    }
}

TEST_F(StoredCredential, ALostOrRefusedKeyIsAnErrorNeverNoiseAndIsLoggedOnce)
{
    for (const hvktest::KeyFileSpoil& spoil : hvktest::KeyFileSpoils()) {
        if (spoil.needsSuperuser && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(spoil.name);
        std::string name = "lost-" + spoil.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        Installation inst(name);
        const std::u16string secret = u"Secret-Account-Pw";
        std::u16string sealed, marked;
        {
            const Exports run = inst.Start();
            ASSERT_EQ(Convert(run.to, secret, sealed), 0u);
            marked = MarkedRc4Form(inst.KeyFile(), "Old-Marked-Pw");
        }
        ASSERT_TRUE(fs::exists(inst.CheckFile()));
        const fs::path saved = inst.root / "saved.key";
        fs::copy_file(inst.KeyFile(), saved);
        spoil.apply(inst.KeyFile().string());

        const Exports spoiled = inst.Start();
        for (int i = 0; i < 300; ++i) {
            for (const std::u16string& form : {sealed, marked, std::u16string(kFormerPassword)}) {
                char16_t buffer[64] = {u'#'};
                uint32_t size = 64;
                const RESULT64 r = spoiled.from(form.data(), static_cast<uint32_t>(form.size()), buffer, &size);
                ASSERT_TRUE(IsKind(r, KIND_CREDENTIAL_KEY)) << std::hex << r;
                ASSERT_EQ(buffer[0], u'#');
            }
            uint32_t size = 0;
            ASSERT_EQ(spoiled.to(u"new", 3, nullptr, &size), PSW_TO_NO_KEY);
        }
        // No new key was made over the lost one.
        if (spoil.name == "deleted") {
            EXPECT_FALSE(fs::exists(inst.KeyFile()));
        }
        // One line names the key file, however many conversions failed.
        EXPECT_EQ(LogLinesWith(inst.KeyFile().string()), 1u);

        // With the key put back, every form reads as it was stored.
        fs::remove(inst.KeyFile());
        fs::copy_file(saved, inst.KeyFile());
        fs::permissions(inst.KeyFile(), fs::perms::owner_read | fs::perms::owner_write);
        const Exports restored = inst.Start();
        std::u16string back;
        ASSERT_EQ(Convert(restored.from, sealed, back), 0u);
        EXPECT_EQ(back, secret);
        ASSERT_EQ(Convert(restored.from, marked, back), 0u);
        EXPECT_EQ(back, u"Old-Marked-Pw");
        ASSERT_EQ(Convert(restored.from, kFormerPassword, back), 0u);
        EXPECT_EQ(back, u"password");
    }
}

TEST_F(StoredCredential, FormsMovedToAnotherInstallationAreAnErrorNeverNoise)
{
    // The data moved without its key: the other installation has a key (and check file) of
    // its own, so nothing stops it from starting, but no form of the first one reads there.
    Installation from("moved-from"), to("moved-to");
    std::u16string sealed, marked;
    {
        const Exports run = from.Start();
        ASSERT_EQ(Convert(run.to, u"Secret-Account-Pw", sealed), 0u);
        marked = MarkedRc4Form(from.KeyFile(), "Marked-Account-Password-21");
    }
    const Exports there = to.Start();
    for (int i = 0; i < 100; ++i) {
        for (const std::u16string& form : {sealed, marked}) {
            char16_t buffer[64] = {u'#'};
            uint32_t size = 64;
            ASSERT_EQ(there.from(form.data(), static_cast<uint32_t>(form.size()), buffer, &size), PSW_FROM_OTHER_KEY);
            ASSERT_EQ(buffer[0], u'#');
        }
    }
    EXPECT_EQ(LogLinesWith("made under another key than " + to.KeyFile().string()), 1u);
}

}  // namespace
