// Command lines the way a Windows program reads its own: the service builds them as one
// text, and they are run here as an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace hvkpush {

// The first argument runs to the next blank, or, when it begins with a quote, to the next
// quote. The others are separated by blanks and tabs outside quotes; 2n backslashes before
// a quote give n backslashes and the quote opens or closes a quoted part, 2n+1 give n and a
// literal quote; two quotes inside a quoted part give one literal quote; other backslashes
// are literal.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line);

}  // namespace hvkpush
