// The service's texts as the command-line console prints them.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleCommands.h"

namespace {

TEST(ConsoleText, ControlCharactersFromComputersArePrintedEscaped)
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
        {u"DOMAIN\\user", "DOMAIN\\user"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hvkcli::Narrow(c.text.c_str(), c.text.size() + 1), c.printed);
    }
    // At most the units given, up to the terminator.
    EXPECT_EQ(hvkcli::Narrow(u"ABCDEF", 3), "ABC");
}

}  // namespace
