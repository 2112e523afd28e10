// The one message of a test mail: plain UTF-8 text, base64 in the body, the subject and
// the display name as RFC 2047 encoded words.
#pragma once

#include <ctime>
#include <string>

namespace hvkmail {

std::string Base64(const std::string& bytes);
// "=?UTF-8?B?…?=" words of at most 45 bytes of text each (never splitting a character),
// folded onto continuation lines.
std::string EncodedWords(const std::string& utf8);
// "Thu, 01 Jan 1970 00:00:00 +0000"
std::string MailDate(std::time_t when);

struct MailParts {
    std::string fromAddress;
    std::string displayName;
    std::string recipient;
    std::string subject;
    std::string body;
};

// Headers and body with CR LF line ends, ready for DATA (no line starts with ".").
std::string BuildMessage(const MailParts& parts, std::time_t when);

}  // namespace hvkmail
