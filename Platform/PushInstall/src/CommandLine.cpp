/*
 * Splits a command line into the program name and its arguments in one pass. The name ends at its
 * closing quote or first blank, with backslashes taken literally; the arguments follow quote and
 * backslash rules. An empty line still gives one empty program name.
 */
#include "CommandLine.h"

namespace hvkpush {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(const std::u16string& line)
{
    std::vector<std::u16string> args;
    size_t i = 0;
    const size_t n = line.size();
    // The program name: no escapes.
    std::u16string program;
    if (i < n && line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"') {
            program += line[i++];
        }
        if (i < n) {
            ++i;
        }
    } else {
        while (i < n && !IsBlank(line[i])) {
            program += line[i++];
        }
    }
    args.push_back(program);

    for (;;) {
        while (i < n && IsBlank(line[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        // Pushed even when it stays empty, so a bare pair of quotes gives an empty argument.
        std::u16string arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == u'\\') {
                size_t slashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes count as escapes only before a quote: three and a quote give one
                // backslash and a literal quote, two give one backslash and a quote that opens or
                // closes.
                if (i < n && line[i] == u'"') {
                    arg.append(slashes / 2, u'\\');
                    if (slashes % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                    // An even count leaves the quote to the code below.
                } else {
                    arg.append(slashes, u'\\');
                }
                continue;
            }
            if (line[i] == u'"') {
                // Inside quotes a doubled quote stands for one literal quote, and the quoted part
                // goes on.
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace hvkpush
