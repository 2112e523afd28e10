/*
 * Pins the exact text that MailMessage produces, since mail clients depend on its folding and line
 * ends. One test covers where encoded words are split, the other a whole message with a fixed
 * date.
 */
#include "MailMessage.h"

#include <gtest/gtest.h>

namespace {

TEST(MailMessageTest, EncodedWordsKeepCharactersWhole) {
    EXPECT_EQ(hvkmail::EncodedWords("Kivo Notification"), "=?UTF-8?B?S2l2byBOb3RpZmljYXRpb24=?=");
    EXPECT_EQ(hvkmail::EncodedWords(""), "");
    // 44 ASCII bytes and a three-byte character: the character starts the second word.
    const std::string text = std::string(44, 'a') + "\xe2\x82\xac";
    // The text has 47 bytes, and the cut at 45 would fall inside the last character, so the first
    // word backs off to 44.
    const std::string words = hvkmail::EncodedWords(text);
    const size_t fold = words.find("\r\n ");
    ASSERT_NE(fold, std::string::npos);
    EXPECT_EQ(words.substr(fold + 3), "=?UTF-8?B?" + hvkmail::Base64("\xe2\x82\xac") + "?=");
    EXPECT_EQ(words.substr(0, fold), "=?UTF-8?B?" + hvkmail::Base64(std::string(44, 'a')) + "?=");
}

TEST(MailMessageTest, MessageHasItsHeadersAndABase64Body) {
    // The body starts with a dot and holds a line break; base64 turns both into ordinary
    // characters.
    hvkmail::MailParts parts{"admin@example.test", "Console", "ops@example.test", "Subject",
                             ".leading dot\r\nsecond line"};
    const std::string message = hvkmail::BuildMessage(parts, 0);
    EXPECT_EQ(message,
              "Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"
              "From: =?UTF-8?B?Q29uc29sZQ==?= <admin@example.test>\r\n"
              "To: <ops@example.test>\r\n"
              "Subject: =?UTF-8?B?U3ViamVjdA==?=\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" +
                  hvkmail::Base64(".leading dot\r\nsecond line") + "\r\n");
    // Without a name, From holds just the address in brackets, with no empty encoded word before
    // it.
    parts.displayName.clear();
    EXPECT_NE(hvkmail::BuildMessage(parts, 0).find("From: <admin@example.test>\r\n"),
              std::string::npos);
}

}  // namespace
