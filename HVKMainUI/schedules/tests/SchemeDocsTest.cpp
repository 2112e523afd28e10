// The scheme and clean-up documents as the schedule manager reads and writes them.
#include <gtest/gtest.h>

#include "DocText.h"
#include "SchemeDocs.h"

namespace {

using doctest::Doc;
using doctest::Text;

// Checks how clean-up rules, power switches and schedule entries travel between the JSON documents
// and the state the window edits. LoadSchemeState fills a SchemeState from the scheme and clean-up
// documents, and SaveSchemeState writes it back into both. The tests compare the saved documents
// as text, which prints members in sorted order, so expected strings are sorted too. Loading
// leaves absent switches as they were, so the state passed in matters.
std::string SavedCleanup(const CleanupRule& rule)
{
    // The document starts with members from an earlier rule. Neither "preservelast" nor the number
    // 77 appears in the results below, so writing a rule must replace the old content, not merge
    // into it.
    CJBuilder preserve = Doc(R"({"preservelast":true,"preservenumber":77})");
    WriteCleanupRule(preserve, rule);
    return Text(preserve);
}

TEST(SchemeDocs, CleanupRuleAsSaved)
{
    // The rule's fields are unit, number, keepFirst and merging. Without a unit the other three
    // are not stored, so 42 and true vanish here.
    EXPECT_EQ(SavedCleanup({kCleanupNone, 42, false, true}), R"({"preserveunittype":0})");
    EXPECT_EQ(SavedCleanup({kCleanupCount, 5, true, false}),
              R"({"imagemerging":false,"preservefirst":true,"preservenumber":5,"preserveunittype":2})");
    EXPECT_EQ(SavedCleanup({kCleanupWeeks, 3, true, false}),
              R"({"imagemerging":false,"preservefirst":true,"preservenumber":3,"preserveunittype":3})");
    EXPECT_EQ(SavedCleanup({kCleanupYears, 999, false, true}),
              R"({"imagemerging":true,"preservefirst":false,"preservenumber":999,"preserveunittype":5})");
}

TEST(SchemeDocs, CleanupRuleAsShown)
{
    // The unit must be a JSON integer from 0 to 5: "2", 2.0, 7 and -1 all fall back to no clean-up
    // with the defaults 1, true, false. With a real unit the number is held within 1 to 999, so
    // 5000 becomes 999 and -3 becomes 1. The two flags are then on only for a JSON true, and an
    // absent "preservefirst" means false, unlike the default.
    const struct {
        const char* preserve;
        CleanupRule shown;
    } cases[] = {
        {"{}", {kCleanupNone, 1, true, false}},
        {"null", {kCleanupNone, 1, true, false}},
        {R"({"preservelast":true})", {kCleanupNone, 1, true, false}},
        {R"({"preserveunittype":0,"preservenumber":9,"preservefirst":false,"imagemerging":true})", {kCleanupNone, 1, true, false}},
        {R"({"preserveunittype":1,"preservefirst":true})", {kCleanupDays, 1, true, false}},
        {R"({"preserveunittype":1,"preservenumber":5000})", {kCleanupDays, 999, false, false}},
        {R"({"preserveunittype":2,"preservenumber":10,"preservefirst":true,"imagemerging":true})", {kCleanupCount, 10, true, true}},
        {R"({"preserveunittype":4,"preservenumber":-3,"preservefirst":1,"imagemerging":"yes"})", {kCleanupMonths, 1, false, false}},
        {R"({"preserveunittype":"2","preservenumber":10})", {kCleanupNone, 1, true, false}},
        {R"({"preserveunittype":2.0,"preservenumber":10})", {kCleanupNone, 1, true, false}},
        {R"({"preserveunittype":7,"preservenumber":10})", {kCleanupNone, 1, true, false}},
        {R"({"preserveunittype":-1,"preservenumber":10})", {kCleanupNone, 1, true, false}},
    };
    for (const auto& c : cases) {
        const CleanupRule rule = ReadCleanupRule(Doc(c.preserve).Value());
        EXPECT_EQ(rule.unit, c.shown.unit) << c.preserve;
        EXPECT_EQ(rule.number, c.shown.number) << c.preserve;
        EXPECT_EQ(rule.keepFirst, c.shown.keepFirst) << c.preserve;
        EXPECT_EQ(rule.merging, c.shown.merging) << c.preserve;
    }
}

TEST(SchemeDocs, SwitchesOpenOnAndOnlyTheSwitchesAreWritten)
{
    // This "runmissedbackup" has no trailing space, while the switch is stored under
    // "runmissedbackup " with one. The spaceless member is therefore foreign data: it does not
    // turn the switch off, and it survives saving beside the real one.
    CJBuilder scheme = Doc(R"({"backuptype":2,"executorname":"backup-user","runmissedbackup":false,"other":{"a":[1,2]}})");
    CJBuilder preserve;
    SchemeState state;
    // Starting with all three off shows that loading does not put absent switches back to their
    // defaults.
    state.switches = {false, false, false};
    LoadSchemeState(scheme.Value(), preserve.Value(), state);
    // Absent switches keep what the window showed (on when it opens).
    EXPECT_FALSE(state.switches.wake);
    state.switches = PowerSwitches{};
    LoadSchemeState(scheme.Value(), preserve.Value(), state);
    EXPECT_TRUE(state.switches.wake && state.switches.preventSleep && state.switches.runMissed);
    SaveSchemeState(scheme, preserve, state);
    EXPECT_EQ(Text(scheme),
              R"({"backuptype":2,"executorname":"backup-user","other":{"a":[1,2]},"prevent2sleeporhibernate":true,)"
              R"("runmissedbackup":false,"runmissedbackup ":true,"wakepcforbackup":true})");
    EXPECT_EQ(Text(preserve), R"({"preserveunittype":0})");

    // Present switches are taken; only a JSON boolean true is on.
    CJBuilder stored = Doc(R"({"wakepcforbackup":false,"prevent2sleeporhibernate":1,"runmissedbackup ":true})");
    PowerSwitches switches;
    // The switches start on, so the number 1 turning preventSleep off shows that a present value
    // of the wrong type differs from an absent one.
    ReadPowerSwitches(stored.Value(), switches);
    EXPECT_FALSE(switches.wake);
    EXPECT_FALSE(switches.preventSleep);
    EXPECT_TRUE(switches.runMissed);
}

TEST(SchemeDocs, OnlyEntriesOfTypesOneToFiveAreKept)
{
    // Of the twelve elements two are kept, types 2 and 5, in their order. The type must be a JSON
    // integer, so "1" and 1.0 are dropped along with elements that are no objects.
    CJBuilder scheme = Doc(
        R"({"scheme":[{"scheduletype":0},{"scheduletype":2,"dailyperiod":1,"zz":[null,3]},{"scheduletype":6},)"
        R"({"scheduletype":7},"text",5,null,[],{"scheduletype":"1"},{"scheduletype":1.0},{"dailyperiod":1},)"
        R"({"scheduletype":5,"eventtype":1}],"backuptype":1})");
    CJBuilder preserve;
    SchemeState state;
    LoadSchemeState(scheme.Value(), preserve.Value(), state);
    ASSERT_EQ(state.entries.size(), 2u);
    SaveSchemeState(scheme, preserve, state);
    // Members the editor does not know, such as "zz", stay with their entry, but the null inside
    // that array is gone from the saved text.
    EXPECT_EQ(Text(scheme),
              R"({"backuptype":1,"prevent2sleeporhibernate":true,"runmissedbackup ":true,"scheme":[)"
              R"({"dailyperiod":1,"scheduletype":2,"zz":[3]},{"eventtype":1,"scheduletype":5}],"wakepcforbackup":true})");
}

TEST(SchemeDocs, NoScheduleLeavesNoSchemeMember)
{
    // Four ways to end up without entries: a refused type alone, an object where the array
    // belongs, a string, and no member.
    const char* schemes[] = {
        R"({"scheme":[{"scheduletype":6}]})",
        R"({"scheme":{"scheduletype":1,"oncetime":"2026/01/01"}})",
        R"({"scheme":"none"})",
        R"({})",
    };
    for (const char* text : schemes) {
        CJBuilder scheme = Doc(text);
        CJBuilder preserve = Doc(R"({"preserveunittype":1})");
        SchemeState state;
        LoadSchemeState(scheme.Value(), preserve.Value(), state);
        EXPECT_TRUE(state.entries.empty()) << text;
        EXPECT_EQ(state.cleanup.unit, kCleanupDays) << text;
        state.cleanup.unit = kCleanupNone;
        SaveSchemeState(scheme, preserve, state);
        // The old "scheme" member must be removed, not left in place or written as an empty array.
        EXPECT_EQ(Text(scheme), R"({"prevent2sleeporhibernate":true,"runmissedbackup ":true,"wakepcforbackup":true})") << text;
    }
}

}  // namespace
