// The service's texts as the command-line console prints them.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleCommands.h"

namespace {

TEST(ConsoleText, ControlAndDirectionCharactersFromComputersArePrintedEscaped)
{
    struct Case {
        std::u16string text;
        std::string printed;
    } cases[] = {
        {u"AGENT1", "AGENT1"},
        {u"Z\u00fcrich \u4e2d", "Z\xC3\xBCrich \xE4\xB8\xAD"},
        // A title, a colour and a line written over, as a managed computer may name itself.
        {u"\x1b]0;TITLE\x07\x1b[31mRED\x1b[0m\rOVER", "\\x1b]0;TITLE\\x07\\x1b[31mRED\\x1b[0m\\x0dOVER"},
        {u"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
        {u"\x9b" u"31m", "\\u009b31m"},  // the one-unit CSI of C1
        // A backslash is doubled: a name holding the text "\x1b" does not look like an escaped ESC.
        {u"DOMAIN\\user", "DOMAIN\\\\user"},
        {u"fake\\x1b[31m", "fake\\\\x1b[31m"},
        // Direction overrides, embeddings, isolates and marks reorder the rest of a line.
        {u"RLO\u202Eexe.txt", "RLO\\u202eexe.txt"},
        {u"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
        {u"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {u"\u200E\u200F\u061C", "\\u200e\\u200f\\u061c"},
        // A line separator breaks the line; invisible characters hide a difference.
        {u"LS\u2028PS\u2029", "LS\\u2028PS\\u2029"},
        {u"Z\u200BW\u200C\u200D\u2060\uFEFF", "Z\\u200bW\\u200c\\u200d\\u2060\\ufeff"},
        // Neighbours that are ordinary text stay as they are.
        {u"\u2027\u2030", "\xE2\x80\xA7\xE2\x80\xB0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hvkcli::Narrow(c.text.c_str(), c.text.size() + 1), c.printed);
    }
    // At most the units given, up to the terminator.
    EXPECT_EQ(hvkcli::Narrow(u"ABCDEF", 3), "ABC");
}

// A login or join refused unchecked for its address's failures says so and how long to wait;
// a wrong password stays a code.
TEST(ConsoleText, AThrottledLoginSaysHowLongToWait)
{
    EXPECT_EQ(hvkcli::Refusal(MakeResult(12, KIND_LOGIN_THROTTLED)),
              "0xc001d: too many failed logins; try again in 12 s");
    EXPECT_EQ(hvkcli::Refusal(0x249001c), "0x249001c");
}

}  // namespace
