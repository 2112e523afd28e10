/*
 * Turns the parts of a mail into the bytes that go out after DATA. BuildMessage writes the header
 * lines in order, passes the display name and subject through EncodedWords, and cuts the Base64
 * form of the body into lines. The addresses go in unencoded, so callers must have checked them
 * for line breaks and angle brackets.
 */
#include "MailMessage.h"

#include <openssl/evp.h>

#include <vector>

namespace hvkmail {

std::string Base64(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock appends: 4
    // bytes need 4 * 2 + 1 = 9.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(out.data(),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), written);
}

std::string EncodedWords(const std::string& utf8) {
    // 45 bytes give 60 base64 characters without padding; with 12 of framing a word has 72, under
    // the 75 that RFC 2047 allows.
    constexpr size_t kChunk = 45;
    std::string words;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = std::min(start + kChunk, utf8.size());
        // Back off to the start of a character.
        while (end < utf8.size() && end > start &&
               (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (!words.empty()) {
            words += "\r\n ";
        }
        words += "=?UTF-8?B?" + Base64(utf8.substr(start, end - start)) + "?=";
        start = end;
    }
    return words;
}

std::string MailDate(std::time_t when) {
    // Fixed English names, because strftime would follow the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

std::string BuildMessage(const MailParts& parts, std::time_t when) {
    std::string message;
    message += "Date: " + MailDate(when) + "\r\n";
    message += "From: ";
    if (!parts.displayName.empty()) {
        message += EncodedWords(parts.displayName) + " ";
    }
    message += "<" + parts.fromAddress + ">\r\n";
    message += "To: <" + parts.recipient + ">\r\n";
    message += "Subject: " + EncodedWords(parts.subject) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string body = Base64(parts.body);
    // MIME allows at most 76 characters in an encoded line; an empty body adds no line.
    for (size_t i = 0; i < body.size(); i += 76) {
        message += body.substr(i, 76) + "\r\n";
    }
    return message;
}

}  // namespace hvkmail
