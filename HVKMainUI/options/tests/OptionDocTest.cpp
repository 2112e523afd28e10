// The option document's members as the options window reads and writes them, without a
// window: the value tables, the defaults, the limits of the texts, the combined account.
#include <gtest/gtest.h>

#include <string>

#include "Json.h"
#include "KstString.h"
#include "OptionDoc.h"

namespace {

CJBuilder Parse(const std::string& utf8)
{
    const std::u16string text = Utf8ToUtf16(utf8);
    // The length is in bytes and leaves out the terminating null.
    return CJBuilder(text.c_str(), static_cast<unsigned>(text.size() * 2));
}

JsonValue Json(const std::string& utf8)
{
    JsonValue value;
    // A typing error in an expected literal is reported with its text here, instead of showing up
    // as a puzzling mismatch later.
    EXPECT_TRUE(JsonParseUtf8(value, utf8)) << utf8;
    return value;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(OptionDocument, ReadingAddsNothing)
{
    // The last document gives "mail" and "offsitecopy" the wrong JSON type. The readers must
    // neither fail on that nor replace the value with an object.
    for (const char* text : {"{}", R"({"performance":{"compression":1}})", R"({"mail":5,"offsitecopy":[]})"}) {
        CJBuilder doc = Parse(text);
        // This is a copy and not a reference; otherwise the comparison below would compare the
        // document with itself and always hold.
        const JsonValue before = doc.Value();
        ReadPerformance(doc);
        ReadEncryption(doc);
        ReadMail(doc);
        ReadOffsite(doc);
        ReadSectorBySector(doc);
        ReadAutoCheckImage(doc);
        EXPECT_EQ(doc.Value(), before) << text;
    }
}

TEST(OptionDocument, PerformanceReadTable)
{
    // Without "autosplit" the mode follows from "manualsplit": 1234 means manual, 0 or a missing
    // member means automatic. Compression accepts 0 to 3 and priority -1 to 2, where 2 reads as
    // -1. A missing compression gives 0, but one out of range gives the initial 1 and stops the
    // reading, so a valid priority behind it is ignored too. A priority out of range keeps the
    // compression already read.
    struct Case {
        const char* performance;
        int32_t compression, priority;
        bool autoSplit;
        // 383 x 8 / 1024 is 2.99 and reads as 2, and 127 gives 0.99 and reads as 0. The row with
        // 2147483647 needs more than 32 bits for the product: wrapped, it would be -8 and end at 0
        // instead of 1000.
        int32_t splitSize, speed;
    } cases[] = {
        {"{}", 0, 0, true, 0, 0},
        {R"({"compression":1})", 1, 0, true, 0, 0},
        {R"({"compression":3,"priority":1,"autosplit":true,"manualsplit":700})", 3, 1, true, 700, 0},
        {R"({"compression":2,"autosplit":false,"manualsplit":700})", 2, 0, false, 700, 0},
        {R"({"manualsplit":1234})", 0, 0, false, 1234, 0},
        {R"({"manualsplit":0})", 0, 0, true, 0, 0},
        {R"({"priority":2})", 0, -1, true, 0, 0},
        {R"({"priority":-1})", 0, -1, true, 0, 0},
        // The speed: stored x 8 / 1024 toward zero, within 0-1000.
        {R"({"writespeed":200})", 0, 0, true, 0, 1},
        {R"({"writespeed":383})", 0, 0, true, 0, 2},
        {R"({"writespeed":127})", 0, 0, true, 0, 0},
        {R"({"writespeed":200000})", 0, 0, true, 0, 1000},
        {R"({"writespeed":-500})", 0, 0, true, 0, 0},
        {R"({"writespeed":2147483647})", 0, 0, true, 0, 1000},
        // Out of range: the page keeps its initial values from there on.
        {R"({"compression":4,"priority":1,"manualsplit":700,"writespeed":1024})", 1, 0, true, 0, 0},
        {R"({"compression":-1,"priority":1})", 1, 0, true, 0, 0},
        {R"({"compression":2,"priority":3,"manualsplit":700,"writespeed":1024})", 2, 0, true, 0, 0},
        {R"({"compression":2,"priority":-2,"manualsplit":700})", 2, 0, true, 0, 0},
        // Another JSON type reads as the default.
        {R"({"compression":"3","priority":true,"autosplit":"yes","manualsplit":"650","writespeed":[1]})", 0, 0,
         true, 0, 0},
    };
    for (const Case& c : cases) {
        CJBuilder doc = Parse(std::string(R"({"performance":)") + c.performance + "}");
        const PerformanceOptions read = ReadPerformance(doc);
        EXPECT_EQ(read.compression, c.compression) << c.performance;
        EXPECT_EQ(read.priority, c.priority) << c.performance;
        EXPECT_EQ(read.autoSplit, c.autoSplit) << c.performance;
        // The split size counts only in manual mode, so an automatic row may list a size that is
        // not compared.
        if (!c.autoSplit) {
            EXPECT_EQ(read.splitSize, c.splitSize) << c.performance;
        }
        EXPECT_EQ(read.speed, c.speed) << c.performance;
    }
}

TEST(OptionDocument, PerformanceWriteTable)
{
    // The speed is stored as 128 times the shown value, the inverse of the x 8 / 1024 on reading:
    // 3 becomes 384 and 1000 becomes 128000. A manual size below 50 is raised to 50, as the rows
    // with 20 and 0 show. The last row checks that a member belonging to another page,
    // "useexcludefilter", survives the save.
    struct Case {
        const char* before;
        PerformanceOptions options;
        const char* after;
    } cases[] = {
        // "Automatic" leaves "manualsplit" as it was.
        {R"({"autosplit":false,"manualsplit":700})", {1, 0, true, 0, 0},
         R"({"autosplit":true,"compression":1,"manualsplit":700,"priority":0,"writespeed":0})"},
        {R"({"autosplit":true,"manualsplit":700})", {0, -1, false, 700, 3},
         R"({"autosplit":false,"compression":0,"manualsplit":700,"priority":-1,"writespeed":384})"},
        {"{}", {3, 1, false, 20, 1},
         R"({"autosplit":false,"compression":3,"manualsplit":50,"priority":1,"writespeed":128})"},
        {"{}", {2, 0, false, 0, 1000},
         R"({"autosplit":false,"compression":2,"manualsplit":50,"priority":0,"writespeed":128000})"},
        {R"({"useexcludefilter":true})", {1, 0, false, 4812, 0},
         R"({"autosplit":false,"compression":1,"manualsplit":4812,"priority":0,"useexcludefilter":true,"writespeed":0})"},
    };
    for (const Case& c : cases) {
        CJBuilder doc = Parse(std::string(R"({"performance":)") + c.before + "}");
        WritePerformance(doc, c.options);
        EXPECT_EQ(doc.Value()["performance"], Json(c.after)) << c.before;
    }
    // What a save wrote reads back as saved.
    CJBuilder doc = Parse(R"({"performance":{"autosplit":true,"manualsplit":700}})");
    // The document starts as automatic with the same size of 700, so the read below can give
    // manual only if the save changed "autosplit".
    WritePerformance(doc, {1, 0, false, 700, 0});
    EXPECT_FALSE(ReadPerformance(doc).autoSplit);
    EXPECT_EQ(ReadPerformance(doc).splitSize, 700);
}

TEST(OptionDocument, EncryptionWritesTheSwitchBeforeItChecksThePasswords)
{
    // On a mismatch the result is -1 and the document already holds "haspassword" true with no
    // "imagepassword", so a caller cannot treat -1 as "nothing changed". The comparison respects
    // case. Switching off ignores both texts, returns 0 even when they differ, and clears the
    // stored password.
    struct Case {
        bool on;
        const char* password;
        const char* confirmation;
        int result;
        const char* encryption;
    } cases[] = {
        {true, "Secret-1", "Secret-1", 0, R"({"haspassword":true,"imagepassword":"Secret-1"})"},
        {true, "Secret-1", "secret-1", -1, R"({"haspassword":true})"},
        {true, "", "x", -1, R"({"haspassword":true})"},
        {false, "ignored", "other", 0, R"({"haspassword":false,"imagepassword":""})"},
    };
    for (const Case& c : cases) {
        CJBuilder doc = Parse("{}");
        EXPECT_EQ(WriteEncryption(doc, c.on, QString::fromUtf8(c.password), QString::fromUtf8(c.confirmation)),
                  c.result);
        EXPECT_EQ(doc.Value()["encryption"], Json(c.encryption)) << c.password << "/" << c.confirmation;
    }
}

TEST(OptionDocument, EncryptionReadsThePasswordOnlyWhileOn)
{
    // Only a JSON boolean true switches encryption on; the string "true" does not. While it is
    // off, a password still in the document is not handed out, as the row with "kept" shows.
    struct Case {
        const char* encryption;
        bool on;
        const char* password;
    } cases[] = {
        {"{}", false, ""},
        {R"({"haspassword":false,"imagepassword":"kept"})", false, ""},
        {R"({"haspassword":true,"imagepassword":"pä$$"})", true, "pä$$"},
        {R"({"haspassword":true})", true, ""},
        {R"({"haspassword":"true","imagepassword":"x"})", false, ""},
    };
    for (const Case& c : cases) {
        CJBuilder doc = Parse(std::string(R"({"encryption":)") + c.encryption + "}");
        const EncryptionOptions read = ReadEncryption(doc);
        EXPECT_EQ(read.on, c.on) << c.encryption;
        EXPECT_EQ(read.password, QString::fromUtf8(c.password)) << c.encryption;
    }
}

TEST(OptionDocument, TextsPassThroughBuffersOf520Units)
{
    // 519 units read as stored, 520 and more as empty, whatever member holds them.
    for (const char* member : {"encryption", "mail"}) {
        for (size_t length : {519u, 520u, 700u}) {
            const std::string text = Repeat('p', length);
            const std::string key = std::string(member) == "mail" ? "password" : "imagepassword";
            CJBuilder doc = Parse(std::string(R"({"encryption":{"haspassword":true},"mail":{}})"));
            // The text is set directly in the JSON value because WriteOptionText would cut it to
            // 519 units, and the longer cases could not arise.
            doc.Value()[member][key] = text;
            const QString read =
                std::string(member) == "mail" ? ReadMail(doc).password : ReadEncryption(doc).password;
            // A text that is too long reads as empty and not as its first 519 units, so a
            // shortened password is never shown as if it were the real one.
            EXPECT_EQ(read.size(), length < 520 ? static_cast<int>(length) : 0) << member << " " << length;
        }
    }
    // A text is cut to 519 units when written, never inside a surrogate pair.
    CJsonRef ref;
    CJBuilder doc = Parse("{}");
    WriteOptionText(doc[u"a"], QString(600, QLatin1Char('x')));
    EXPECT_EQ(doc.Value()["a"].get<std::string>().size(), 519u);
    // The first emoji takes units 518 and 519, counted from 0. A plain cut at 519 would keep its
    // first half alone, so the text must end after the 518 letters.
    const QString pairs = QString(518, QLatin1Char('x')) + QString::fromUtf8("😀😀");
    WriteOptionText(doc[u"b"], pairs);
    // The value is stored as UTF-8, so it is converted back before its UTF-16 units are counted.
    EXPECT_EQ(Utf8ToUtf16(doc.Value()["b"].get<std::string>()).size(), 518u);
    EXPECT_FALSE(WriteOptionText(ref, QStringLiteral("x")));
}

TEST(OptionDocument, ModeAndImageCheck)
{
    CJBuilder doc = Parse(R"({"backupmode":{"sectorbysector":true},"checkimage":{"autocheckimage":1}})");
    EXPECT_TRUE(ReadSectorBySector(doc));
    EXPECT_FALSE(ReadAutoCheckImage(doc)) << "a number is no boolean";
    WriteSectorBySector(doc, false);
    // The stored number 1 is replaced, not kept: after the write the member is the boolean true,
    // which the reader accepts.
    WriteAutoCheckImage(doc, true);
    EXPECT_EQ(doc.Value(), Json(R"({"backupmode":{"sectorbysector":false},"checkimage":{"autocheckimage":true}})"));
}

TEST(OptionDocument, MailDefaultsPortsAndTheNineKeys)
{
    CJBuilder empty = Parse("{}");
    const MailOptions defaults = ReadMail(empty);
    EXPECT_TRUE(defaults.to.isEmpty() && defaults.server.isEmpty() && defaults.user.isEmpty() &&
                defaults.displayName.isEmpty() && defaults.password.isEmpty());
    EXPECT_EQ(defaults.port, "25");
    EXPECT_FALSE(defaults.ssl || defaults.notifySuccess || defaults.notifyFail);
    WriteMail(empty, defaults);
    // Saving the defaults creates the whole section, with the port as the text "25" and not as a
    // number.
    EXPECT_EQ(empty.Value(), Json(R"({"mail":{"to":"","server":"","port":"25","user":"","displayname":"",)"
                                  R"("password":"","ssltls":false,"notifysuccees":false,"notifyfail":false}})"));

    // The port must be a string made up wholly of a nonzero number. The JSON number 587 falls back
    // to 25 just as "abc", "0" and "25x" do.
    struct Port {
        const char* stored;
        const char* shown;
    } ports[] = {{R"("abc")", "25"}, {R"("0")", "25"}, {R"("")", "25"}, {"587", "25"},
                 {R"("587")", "587"}, {R"("25x")", "25"}, {R"("2525")", "2525"}};
    for (const Port& p : ports) {
        CJBuilder doc = Parse(std::string(R"({"mail":{"port":)") + p.stored + "}}");
        EXPECT_EQ(ReadMail(doc).port, QString::fromUtf8(p.shown)) << p.stored;
    }
    EXPECT_EQ(PortNumber(QStringLiteral("465")), 465u);
    // 0 stands for "no usable port". Trailing letters spoil the whole text; the leading 25 is not
    // taken.
    EXPECT_EQ(PortNumber(QStringLiteral("25abc")), 0u);
    EXPECT_EQ(PortNumber(QString()), 0u);

    // "to" is simplified, the other texts are kept as typed.
    MailOptions typed;
    // Each run of white space becomes one blank and the outer blanks go, so the tab and line feed
    // between the commas leave " , , ". The empty recipient itself is not removed.
    typed.to = QStringLiteral("  a@example.org ,\t\n, b@example.org  ");
    typed.server = QStringLiteral(" smtp.example.org ");
    typed.port = QStringLiteral("25abc");
    typed.password = QStringLiteral(" p w ");
    typed.ssl = typed.notifyFail = true;
    CJBuilder doc = Parse("{}");
    WriteMail(doc, typed);
    EXPECT_EQ(doc.Value()["mail"]["to"], "a@example.org , , b@example.org");
    EXPECT_EQ(doc.Value()["mail"]["server"], " smtp.example.org ");
    // The writer stores the port as typed without checking it. The fallback to 25 happens on
    // reading, as for "25x" above.
    EXPECT_EQ(doc.Value()["mail"]["port"], "25abc");
    EXPECT_EQ(doc.Value()["mail"]["password"], " p w ");
    const MailOptions back = ReadMail(doc);
    EXPECT_TRUE(back.ssl && back.notifyFail && !back.notifySuccess);
}

TEST(OptionDocument, OffsiteCombinedAccountTable)
{
    // A user of exactly one line feed marks the password as holding both parts, split at its first
    // feed, so "alice\nse\ncret" gives the password "se\ncret". With no feed in it, the whole text
    // is the password and the user is empty. With any other user both texts are taken as they
    // stand, even if the password contains a feed.
    struct Case {
        const char* user;
        const char* password;
        const char* shownUser;
        const char* shownPassword;
    } cases[] = {
        {"\n", "alice\nsecret", "alice", "secret"},
        {"\n", "alice\nse\ncret", "alice", "se\ncret"},
        {"\n", "secret-only", "", "secret-only"},
        {"\n", "\n", "", ""},
        {"bob", "plain", "bob", "plain"},
        {"bob", "with\nfeed", "bob", "with\nfeed"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        QString user, password;
        SplitOffsiteAccount(QString::fromUtf8(c.user), QString::fromUtf8(c.password), user, password);
        EXPECT_EQ(user, QString::fromUtf8(c.shownUser)) << c.password;
        EXPECT_EQ(password, QString::fromUtf8(c.shownPassword)) << c.password;
    }
    EXPECT_EQ(CombineOffsiteAccount(QStringLiteral("alice"), QStringLiteral("secret")), "alice\nsecret");
    // 127 + 1 + 200 makes 328 units, cut to 259, the longest combined text that ReadOffsite still
    // accepts.
    EXPECT_EQ(CombineOffsiteAccount(QString(127, QLatin1Char('u')), QString(200, QLatin1Char('p'))).size(), 259);
}

TEST(OptionDocument, OffsiteReadWriteAndTheOffValues)
{
    CJBuilder empty = Parse("{}");
    const OffsiteOptions defaults = ReadOffsite(empty);
    EXPECT_TRUE(defaults.address.isEmpty());
    // Unlike the mail port, this port is a number, and its default is 21.
    EXPECT_EQ(defaults.port, 21);
    EXPECT_EQ(defaults.tries, 0);

    OffsiteOptions typed;
    typed.address = QStringLiteral("ftp.example.org");
    typed.user = QStringLiteral("alice");
    typed.password = QStringLiteral("secret");
    typed.port = 2121;
    typed.tries = 3;
    typed.passive = true;
    CJBuilder doc = Parse("{}");
    WriteOffsite(doc, true, typed);
    // The blanks at the end of "anonymilt " and "passivemode  " are part of the keys, one and two
    // of them. Trimming them would make the members different ones.
    EXPECT_EQ(doc.Value()["offsitecopy"],
              Json(R"({"address":"ftp.example.org","user":"\n","password":"alice\nsecret","port":2121,)"
                   R"("trytimes":3,"anonymilt ":false,"passivemode  ":true})"));
    const OffsiteOptions back = ReadOffsite(doc);
    // The user comes back out of the combined password, since the stored "user" holds just the
    // marker.
    EXPECT_EQ(back.user, "alice");
    EXPECT_EQ(back.password, "secret");
    EXPECT_EQ(back.port, 2121);
    EXPECT_TRUE(back.passive);

    // The same filled options are passed, yet with the switch off none of them is stored. The port
    // becomes 0 and not the default of 21.
    WriteOffsite(doc, false, typed);
    EXPECT_EQ(doc.Value()["offsitecopy"], Json(R"({"address":"","user":"","password":"","port":0,"trytimes":0,)"
                                               R"("anonymilt ":false,"passivemode  ":false})"));

    // The combined password passes through 260 units: 259 read, 260 empty.
    for (size_t length : {259u, 260u}) {
        CJBuilder stored = Parse(R"({"offsitecopy":{"address":"a","user":"\n"}})");
        // "u\n" takes two units, so the stored text has exactly the length under test. It is set
        // directly because CombineOffsiteAccount would cut it to 259.
        stored.Value()["offsitecopy"]["password"] = "u\n" + Repeat('p', length - 2);
        // At 260 units the password reads as empty, so there is no feed to split at and the user
        // is lost with it.
        EXPECT_EQ(ReadOffsite(stored).user, length < 260 ? "u" : "") << length;
    }
}

}  // namespace
