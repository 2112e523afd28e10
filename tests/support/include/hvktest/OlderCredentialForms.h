// Stored credential forms as earlier releases made them (RC4, which OpenSSL 3 keeps but
// marks deprecated), for the tests that show such forms are read, or refused, as they must
// be. Forms are Base64 with a line feed after every 64 characters and after the last.
#pragma once

#include <cstddef>
#include <string>

namespace hvktest {

// The key every installation shared before each made its own (32 hexadecimal digits).
constexpr const char* kFormerBuiltInKeyHex = "4DFDD0392026D1FDC2C4A79BBA2C039C";

// The form of text under the 32 hexadecimal digits of keyHex: RC4 of the text, or, marked,
// of the installation key's short mark and the text.
std::string OlderForm(const std::string& keyHex, const std::string& text, bool marked);

// The first 32 hexadecimal digits of an installation's key file (empty when there are none).
std::string KeyHexOfFile(const std::string& keyFile);

// Under the former built-in key a marked form of another installation key starts with the
// same 4 bytes whatever its text (RC4 is one key stream per key). This is an installation
// key (32 hexadecimal digits, the first found in a fixed order) for which those bytes are
// printable ASCII, and for which texts of up to longestText characters exist that read as
// typed text there.
std::string KeyTheFormerKeyMistakes(size_t longestText);

// A text of chars printable ASCII characters whose marked form under keyHex comes out as
// printable ASCII under the former built-in key: a form that a guess at the former key
// would take for a typed text. Found by trying texts in a fixed order; empty when none of
// the first million does.
std::string TextTheFormerKeyWouldTake(const std::string& keyHex, size_t chars);

}  // namespace hvktest
