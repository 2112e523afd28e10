/*
 * Carries option values between the window's structures and the JSON members of a task document,
 * one section at a time. Readers reach a section through Section and OptionMember, which hand back
 * an absent reference for a missing member, so a partial document falls through to fallback
 * values. Writers index the document directly and then set each key. Texts pass through
 * ReadOptionText and WriteOptionText, which apply the length limits in both directions. The
 * spelling of a key must match between its reader and its writer, since nothing else ties the two
 * together.
 */
#include "OptionDoc.h"

#include <algorithm>
#include <string>

namespace {

// The size is passed along, so the copy does not stop at a zero unit inside the text.
std::u16string Utf16(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The count includes room for a terminator: 520 leaves 519 units for the text, and 0 or 1 leaves
// nothing.
QString Cut(const QString& text, unsigned units)
{
    const int limit = static_cast<int>(units) - 1;
    if (limit < 0) {
        return QString();
    }
    if (text.size() <= limit) {
        return text;
    }
    int length = limit;
    // A cut between the halves of a surrogate pair would leave a lone high surrogate at the end,
    // so that half goes too. With units 520 and a high surrogate at index 518, 518 units remain.
    if (length > 0 && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

CJsonRef Section(CJBuilder& doc, const char16_t* key) { return OptionMember(doc.Root(), key); }

}  // namespace

CJsonRef OptionMember(const CJsonRef& parent, const char16_t* key)
{
    // The test comes before the indexing so that a reader does not index a member that is not
    // there.
    return JsonHasMember(parent, key) ? parent[key] : CJsonRef();
}

QString ReadOptionText(const CJsonRef& parent, const char16_t* key, unsigned units)
{
    std::u16string text;
    // The length test sees the whole stored text, before the cut at a zero unit: 600 units with a
    // zero at index 2 read as empty, not as two units.
    if (!JsonGetString(OptionMember(parent, key), text) || text.size() >= units) {
        return QString();
    }
    // A value is a text up to its terminator, as a buffer would hold it.
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) {
        text.resize(zero);
    }
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

bool ReadOptionBool(const CJsonRef& parent, const char16_t* key)
{
    bool value = false;
    return JsonGetBool(OptionMember(parent, key), value) && value;
}

bool ReadOptionInt(const CJsonRef& parent, const char16_t* key, int32_t& out)
{
    return JsonGetInt(OptionMember(parent, key), out);
}

bool WriteOptionText(const CJsonRef& ref, const QString& text, unsigned units)
{
    return JsonSetString(ref, Utf16(Cut(text, units)));
}

// ---- "performance" -----------------------------------------------------------------------

int32_t ShownSpeed(int32_t writespeed)
{
    // The product is formed in 64 bits because eight times a large stored value does not fit in
    // 32. A stored 1280 shows as 10, 1000 shows as 7, and a negative value is raised to 0.
    const int64_t shown = static_cast<int64_t>(writespeed) * 8 / 1024;
    return static_cast<int32_t>(std::clamp<int64_t>(shown, 0, kMaximumShownSpeed));
}

// Exact for whole shown values: 10 gives 1280 and the limit 1000 gives 128000. The way through
// ShownSpeed drops the fraction, so a stored 1000, shown as 7, is saved as 896.
int32_t StoredSpeed(int32_t shown) { return static_cast<int32_t>(static_cast<int64_t>(shown) * 1024 / 8); }

// Applied on saving only: 20 is stored as 50, while ReadPerformance hands out a stored 20 as it
// is.
int32_t SavedSplitSize(int32_t size) { return std::max(size, kMinimumSplitSize); }

PerformanceOptions ReadPerformance(CJBuilder& doc)
{
    PerformanceOptions options;
    const CJsonRef performance = Section(doc, u"performance");
    int32_t compression = 0;
    ReadOptionInt(performance, u"compression", compression);
    // A missing "compression" arrives here as 0, which is in range, so it reads as 0 and the later
    // members are still read.
    if (compression < 0 || compression > 3) {
        return options;
    }
    options.compression = compression;

    int32_t priority = 0;
    ReadOptionInt(performance, u"priority", priority);
    // Low has two stored forms, -1 and 2. Both become 2 here so that one range test covers them,
    // and the result is turned back into -1 below.
    if (priority == -1) {
        priority = 2;
    }
    if (priority < 0 || priority > 2) {
        return options;
    }
    options.priority = priority == 2 ? -1 : priority;

    if (ReadOptionBool(performance, u"autosplit")) {
        options.autoSplit = true;
    } else {
        int32_t size = 0;
        ReadOptionInt(performance, u"manualsplit", size);
        // A manual size of 0, which a missing "manualsplit" also gives, counts as automatic
        // splitting.
        options.autoSplit = size == 0;
        options.splitSize = size;
    }

    int32_t speed = 0;
    ReadOptionInt(performance, u"writespeed", speed);
    options.speed = ShownSpeed(speed);
    return options;
}

void WritePerformance(CJBuilder& doc, const PerformanceOptions& options)
{
    const CJsonRef performance = doc[u"performance"];
    JsonSetInt(performance[u"compression"], options.compression);
    JsonSetInt(performance[u"priority"], options.priority);
    JsonSetInt(performance[u"writespeed"], StoredSpeed(options.speed));
    if (options.autoSplit) {
        JsonSetBool(performance[u"autosplit"], true);
    } else {
        JsonSetBool(performance[u"autosplit"], false);
        JsonSetInt(performance[u"manualsplit"], SavedSplitSize(options.splitSize));
    }
}

// ---- "encryption" ------------------------------------------------------------------------

EncryptionOptions ReadEncryption(CJBuilder& doc)
{
    EncryptionOptions options;
    const CJsonRef encryption = Section(doc, u"encryption");
    options.on = ReadOptionBool(encryption, u"haspassword");
    if (options.on) {
        options.password = ReadOptionText(encryption, u"imagepassword");
    }
    return options;
}

// The switch is set before the texts are compared, so a return of -1 leaves "haspassword" true
// beside whatever "imagepassword" held earlier; callers must look at the result. When off, the
// confirmation is not compared.
int WriteEncryption(CJBuilder& doc, bool on, const QString& password, const QString& confirmation)
{
    const CJsonRef encryption = doc[u"encryption"];
    if (!on) {
        JsonSetBool(encryption[u"haspassword"], false);
        WriteOptionText(encryption[u"imagepassword"], QString());
        return 0;
    }
    JsonSetBool(encryption[u"haspassword"], true);
    if (password != confirmation) {
        return -1;
    }
    WriteOptionText(encryption[u"imagepassword"], password);
    return 0;
}

// ---- "backupmode", "checkimage" ----------------------------------------------------------

bool ReadSectorBySector(CJBuilder& doc) { return ReadOptionBool(Section(doc, u"backupmode"), u"sectorbysector"); }

void WriteSectorBySector(CJBuilder& doc, bool on) { JsonSetBool(doc[u"backupmode"][u"sectorbysector"], on); }

bool ReadAutoCheckImage(CJBuilder& doc) { return ReadOptionBool(Section(doc, u"checkimage"), u"autocheckimage"); }

void WriteAutoCheckImage(CJBuilder& doc, bool on) { JsonSetBool(doc[u"checkimage"][u"autocheckimage"], on); }

// ---- "mail" ------------------------------------------------------------------------------

uint32_t PortNumber(const QString& text)
{
    bool number = false;
    // A result of 0 stands both for a typed "0" and for a text that is no unsigned decimal number,
    // such as "-1" or "abc".
    const uint32_t port = text.toUInt(&number, 10);
    return number ? port : 0;
}

MailOptions ReadMail(CJBuilder& doc)
{
    MailOptions options;
    const CJsonRef mail = Section(doc, u"mail");
    options.to = ReadOptionText(mail, u"to");
    options.server = ReadOptionText(mail, u"server");
    options.port = ReadOptionText(mail, u"port");
    bool number = false;
    // The conversion runs first and yields 0 when it fails, so "", "abc" and "0" all become "25",
    // while "587" stays the text it was.
    if (options.port.toInt(&number, 10) == 0 || !number) {
        options.port = QStringLiteral("25");
    }
    options.user = ReadOptionText(mail, u"user");
    options.displayName = ReadOptionText(mail, u"displayname");
    options.password = ReadOptionText(mail, u"password");
    options.ssl = ReadOptionBool(mail, u"ssltls");
    options.notifySuccess = ReadOptionBool(mail, u"notifysuccees");
    options.notifyFail = ReadOptionBool(mail, u"notifyfail");
    return options;
}

void WriteMail(CJBuilder& doc, const MailOptions& options)
{
    const CJsonRef mail = doc[u"mail"];
    // White space is reduced before the text is cut, so surplus blanks do not use up the 519
    // units: "a ,   b" is stored as "a , b".
    WriteOptionText(mail[u"to"], options.to.simplified());
    WriteOptionText(mail[u"server"], options.server);
    WriteOptionText(mail[u"port"], options.port);
    WriteOptionText(mail[u"user"], options.user);
    WriteOptionText(mail[u"displayname"], options.displayName);
    WriteOptionText(mail[u"password"], options.password);
    JsonSetBool(mail[u"ssltls"], options.ssl);
    JsonSetBool(mail[u"notifysuccees"], options.notifySuccess);
    JsonSetBool(mail[u"notifyfail"], options.notifyFail);
}

// ---- "offsitecopy" -----------------------------------------------------------------------

QString CombineOffsiteAccount(const QString& user, const QString& password)
{
    // The cut takes from the end, so the password is shortened first: a user name of 200 units and
    // the line feed leave 58 units for it.
    return Cut(user + QLatin1Char('\n') + password, kOffsiteAccountUnits);
}

void SplitOffsiteAccount(const QString& storedUser, const QString& storedPassword, QString& user,
                         QString& password)
{
    if (!storedUser.startsWith(QLatin1Char('\n'))) {
        user = storedUser;
        password = storedPassword;
        return;
    }
    // Only the first line feed divides the two, so a password may hold others: "joe", feed, "ab",
    // feed, "cd" gives the user "joe" and keeps the second feed in the password.
    const int feed = storedPassword.indexOf(QLatin1Char('\n'));
    if (feed < 0) {
        user.clear();
        password = storedPassword;
        return;
    }
    user = storedPassword.left(feed);
    password = storedPassword.mid(feed + 1);
}

OffsiteOptions ReadOffsite(CJBuilder& doc)
{
    OffsiteOptions options;
    const CJsonRef offsite = Section(doc, u"offsitecopy");
    options.address = ReadOptionText(offsite, u"address");
    // The password is read with the account limit of 260 units, the same one WriteOffsite uses;
    // the user keeps the general limit.
    SplitOffsiteAccount(ReadOptionText(offsite, u"user"), ReadOptionText(offsite, u"password", kOffsiteAccountUnits),
                        options.user, options.password);
    // ReadOptionInt leaves its target alone on failure, so a missing port stays 21. A section
    // written as off holds 0 and reads as 0.
    ReadOptionInt(offsite, u"port", options.port);
    ReadOptionInt(offsite, u"trytimes", options.tries);
    options.anonymous = ReadOptionBool(offsite, u"anonymilt ");
    options.passive = ReadOptionBool(offsite, u"passivemode  ");
    return options;
}

void WriteOffsite(CJBuilder& doc, bool on, const OffsiteOptions& options)
{
    const CJsonRef offsite = doc[u"offsitecopy"];
    if (!on) {
        WriteOptionText(offsite[u"address"], QString());
        WriteOptionText(offsite[u"user"], QString());
        WriteOptionText(offsite[u"password"], QString());
        JsonSetInt(offsite[u"port"], 0);
        JsonSetInt(offsite[u"trytimes"], 0);
        JsonSetBool(offsite[u"anonymilt "], false);
        JsonSetBool(offsite[u"passivemode  "], false);
        return;
    }
    WriteOptionText(offsite[u"address"], options.address);
    // The lone line feed marks the combined form that SplitOffsiteAccount looks for. With a name
    // here, it would take the whole combined text as the password.
    WriteOptionText(offsite[u"user"], QStringLiteral("\n"));
    WriteOptionText(offsite[u"password"], CombineOffsiteAccount(options.user, options.password),
                    kOffsiteAccountUnits);
    JsonSetInt(offsite[u"port"], options.port);
    JsonSetInt(offsite[u"trytimes"], options.tries);
    JsonSetBool(offsite[u"anonymilt "], options.anonymous);
    JsonSetBool(offsite[u"passivemode  "], options.passive);
}
