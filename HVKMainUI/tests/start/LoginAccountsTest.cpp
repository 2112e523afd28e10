// The saved login accounts: the merge after a login, the one-time flattening of an older
// list, and the password replacement after a change.
#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "LoginAccounts.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// Builds n saved accounts as one flat list, three values each in the order server, user, password,
// oldest first: Triples(2) is s0, u0, p0, s1, u1, p1. In the tables, mid(3) therefore drops
// exactly the oldest account.
QStringList Triples(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i) {
        list << QStringLiteral("s%1").arg(i) << QStringLiteral("u%1").arg(i) << QStringLiteral("p%1").arg(i);
    }
    return list;
}

// Returns the raw file, so a search finds a value under whatever key it was written. A file that
// cannot be opened reads as empty text.
QString UserConfigText()
{
    QFile file(Util::ConfigFileName(QStringLiteral("userconfig")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST(LoginAccounts, MergeTable)
{
    // With five accounts and "s2", the merge takes out s2, drops s0 and appends the new triple,
    // leaving four. A new server drops only s0, so five remain. With four accounts and "s0",
    // nothing besides the moved entry goes.
    struct Case {
        const char* name;
        QStringList before;
        QString server;
        bool merged;
        QStringList after;
    } cases[] = {
        {"five, known server: moves to the end and the oldest other goes", Triples(5), "s2", true,
         QStringList{"s1", "u1", "p1", "s3", "u3", "p3", "s4", "u4", "p4", "s2", "U", "P"}},
        {"five, new server: the oldest goes", Triples(5), "new", true,
         Triples(5).mid(3) + QStringList{"new", "U", "P"}},
        {"four, known server: moves only", Triples(4), "s0", true, Triples(4).mid(3) + QStringList{"s0", "U", "P"}},
        {"two, new server: appended", Triples(2), "x", true, Triples(2) + QStringList{"x", "U", "P"}},
        {"case-sensitive match", Triples(1), "S0", true, Triples(1) + QStringList{"S0", "U", "P"}},
        {"seven values: left alone", Triples(2) + QStringList{"odd"}, "s0", false, Triples(2) + QStringList{"odd"}},
        {"empty", {}, "a", true, QStringList{"a", "U", "P"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The merge edits its argument in place, so it gets a copy.
        QStringList list = c.before;
        EXPECT_EQ(MergeSavedAccount(list, c.server, QStringLiteral("U"), QStringLiteral("P")), c.merged);
        // Compared after a refused merge too: a false result must leave the list as it was.
        EXPECT_EQ(list, c.after);
    }
}

TEST(LoginAccounts, MigrationFlattensOnce)
{
    // The presence of IsFirst decides, not its value: with IsFirst=true the nested text stays
    // unflattened.
    struct Case {
        const char* name;
        const char* config; // "userconfig" before
        bool hasAccount;
        QStringList account;
    } cases[] = {
        {"nothing saved: only IsFirst", "", false, {}},
        {"list of lists", "[Login]\nAccount=@List(\"@List(a, b, c)\", \"@List(d, e, f)\")\n", true,
         QStringList{"a", "b", "c", "d", "e", "f"}},
        {"already flat", "[Login]\nAccount=@List(a, b, c)\n", true, QStringList{"a", "b", "c"}},
        {"IsFirst present: untouched", "[Login]\nIsFirst=true\nAccount=@List(\"@List(a, b, c)\")\n", true,
         QStringList{"@List(a, b, c)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(Util::ConfigFileName(QStringLiteral("userconfig")));
        // Truncating removes the IsFirst left by the previous case, which would make the next
        // migration skip its list.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.config);
        // Closing flushes the text to disk before the migration reads it.
        file.close();
        MigrateAccountList();
        bool present = false;
        EXPECT_EQ(ReadSavedAccounts(&present), c.account);
        EXPECT_EQ(present, c.hasAccount);
        QVariant isFirst;
        ASSERT_TRUE(Util::readIni("Login", "IsFirst", isFirst, "userconfig"));
        // Holds for the last case as well, which started with true.
        EXPECT_EQ(isFirst.toString(), "false");
    }
}

TEST(LoginAccounts, NewestPasswordReplacedEvenInADamagedList)
{
    ReplaceNewestPassword(QStringLiteral("stored"));
    // Starts as true so that only the call can make it false.
    bool present = true;
    ReadSavedAccounts(&present);
    EXPECT_FALSE(present) << "nothing written without an Account value";
    EXPECT_FALSE(UserConfigText().contains("stored"));

    // Four values are no whole number of triples; the last value, "x", is replaced, not "old" in
    // the password position.
    WriteSavedAccounts(QStringList{"s", "u", "old", "x"});
    ReplaceNewestPassword(QStringLiteral("new"));
    EXPECT_EQ(ReadSavedAccounts(), (QStringList{"s", "u", "old", "new"}));
}
