// The stored password forms: the salted form shared with the account file, and the console
// account's current and older forms with the account's name.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>

#include "ConsolePassword.h"
#include "KstString.h"
#include "PasswordHash.h"
#include "interfaces/IHvkDB.h"

using namespace hvkpass;

namespace {

// The older form, computed here independently of the code under test.
std::string OlderForm(const std::string& user, const std::string& password)
{
    // The name is part of the hashed text, so the same password gives a different digest under
    // another name. The input must be UTF-8 bytes, since the digest runs over bytes and not over
    // characters.
    const std::string input = user + HVKDB_LOGIN_SALT + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    std::string text;
    char two[3];
    // MD5 gives 16 bytes, so the text has 32 lowercase digits. The buffer holds two digits and the
    // terminator, and %02x keeps a leading zero: byte 0x0a becomes "0a", not "a".
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        text += two;
    }
    return text;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a signed char may hold. On a hex digest only the letters a to f change.
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Mismatch and Malformed are separate results: the first needs a well-formed text that belongs to
// another password, the second means that the text cannot be used for any comparison.
TEST(PasswordHash, FormIsSaltedAndTellsMalformedTextsApart)
{
    std::string first;
    std::string second;
    ASSERT_TRUE(MakePasswordHash("Secret1", first));
    ASSERT_TRUE(MakePasswordHash("Secret1", second));
    EXPECT_EQ(first.rfind("pbkdf2-sha256:100000:", 0), 0u) << first;
    EXPECT_NE(first, second) << "each text has its own salt";
    EXPECT_EQ(CheckPasswordHash(first, "Secret1"), HashCheck::Match);
    EXPECT_EQ(CheckPasswordHash(first, "secret1"), HashCheck::Mismatch);

    // The prefix "pbkdf2-sha256" takes indexes 0 to 12 and its colon index 13, so a search from 14
    // finds the colon after the iteration count. With the count 100000 that is index 20, and the
    // fields start at 21.
    const std::string fields = first.substr(first.find(':', 14) + 1);  // salt:hash
    const std::string salt = fields.substr(0, fields.find(':'));
    const char* const malformed[] = {"", "pbkdf2-sha256", "pbkdf2-sha256:", "md5:1:abc:def",
                                     "pbkdf2-sha256:100000:AAAA:AAAA"};
    for (const char* text : malformed)
        EXPECT_EQ(CheckPasswordHash(text, "Secret1"), HashCheck::Malformed) << text;
    // These texts reuse a real salt and hash, so one thing alone is wrong in each: a count of
    // zero, too large or negative, a field too many, the salt standing in the hash's place, or no
    // hash.
    for (const std::string& text : {"pbkdf2-sha256:0:" + fields, "pbkdf2-sha256:99999999999:" + fields,
                                    "pbkdf2-sha256:-5:" + fields, "pbkdf2-sha256:100000:" + fields + ":x",
                                    "pbkdf2-sha256:100000:" + salt + ":" + salt,
                                    "pbkdf2-sha256:100000:" + salt})
        EXPECT_EQ(CheckPasswordHash(text, "Secret1"), HashCheck::Malformed) << text;
}

// MakeConsolePassword is given no name, so the newer form cannot hold one. The name is checked
// only because CheckConsolePassword gets both the account's name and the name entered, as the
// "root" cases show.
TEST(ConsolePassword, BothFormsCheckTheNameAndThePassword)
{
    std::u16string current;
    ASSERT_TRUE(MakeConsolePassword(u"Gr\u00fcn-pass 1", current));
    const std::string stored = Utf16ToUtf8(current);
    // Fits UIUser.password NVARCHAR(100) and cannot be taken for the older form.
    EXPECT_LE(current.size(), 100u);
    EXPECT_EQ(stored.rfind("pbkdf2-sha256:", 0), 0u);
    // (The salt and hash are Base64: any two letters may occur in them, the password may not.)
    EXPECT_EQ(stored.find("Gr\xc3\xbcn-pass"), std::string::npos);
    // The password is spelled here as UTF-8 bytes (c3 bc for the one letter) while the table
    // passes it as UTF-16. A match therefore needs the check to convert to UTF-8 before hashing.
    const std::string older = OlderForm("admin", "Gr\xc3\xbcn-pass 1");

    struct Case {
        // A pointer to one of the strings declared around the table, which have to outlive the
        // loop.
        const std::string* stored;
        const char16_t* user;
        const char16_t* password;
        ConsoleCheck expected;
    };
    const std::string garbage = "not a stored password";
    const std::string upperOlder = Upper(older);
    const std::string empty;
    const Case cases[] = {
        {&stored, u"admin", u"Gr\u00fcn-pass 1", ConsoleCheck::Match},
        {&stored, u"root", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&stored, u"Admin", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&stored, u"admin ", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&stored, u"", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&stored, u"admin", u"Grun-pass 1", ConsoleCheck::Mismatch},
        {&stored, u"admin", u"", ConsoleCheck::Mismatch},
        {&older, u"admin", u"Gr\u00fcn-pass 1", ConsoleCheck::MatchOlderForm},
        {&older, u"root", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&older, u"admin", u"Grun-pass 1", ConsoleCheck::Mismatch},
        // Only the form as it was written (lowercase digits) is the older form.
        {&upperOlder, u"admin", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&garbage, u"admin", u"Gr\u00fcn-pass 1", ConsoleCheck::Mismatch},
        {&empty, u"admin", u"", ConsoleCheck::Mismatch},
    };
    // The account's name stays "admin" for the whole table, so only the stored text and what was
    // entered vary.
    for (const Case& c : cases) {
        EXPECT_EQ(CheckConsolePassword(*c.stored, u"admin", c.user, c.password), c.expected)
            << *c.stored << " / " << Utf16ToUtf8(c.user) << " / " << Utf16ToUtf8(c.password);
    }
}
