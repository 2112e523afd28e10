/*
 * Writes credentials in older stored forms, RC4 under a 16-byte key and then Base64 lines, and
 * searches for awkward cases. OlderForm makes the stored text, with or without a leading mark. The
 * two searches look for a key or a text for which decrypting with the former built-in key gives a
 * plausible but wrong result. They rely on RC4 being its own inverse, so one function serves both
 * directions.
 */
#include "hvktest/OlderCredentialForms.h"

#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <cstdio>
#include <fstream>

namespace hvktest {

namespace {

// Takes the first 32 hex digits and ignores the rest. A shorter string gives false and leaves key
// as it was; a pair that does not start with a hex digit makes std::stoi throw.
bool KeyBytes(const std::string& hex, unsigned char (&key)[16])
{
    if (hex.size() < 32)
        return false;
    for (size_t i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string Rc4(const unsigned char (&key)[16], const std::string& in)
{
    std::string out(in.size(), '\0');
    RC4_KEY state;
    RC4_set_key(&state, 16, key);
    RC4(&state, in.size(), reinterpret_cast<const unsigned char*>(in.data()), reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}
#pragma GCC diagnostic pop

std::string Base64Lines(const std::string& bytes)
{
    // Four characters for each started group of three bytes, plus one for the zero that
    // EVP_EncodeBlock appends. 50 bytes make 17 groups and 68 characters, split below into lines
    // of 64 and 4.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    std::string lines;
    for (size_t i = 0; i < text.size(); i += 64)
        lines += text.substr(i, 64) + "\n";
    return lines;
}

// The length is given so that exactly four bytes are taken. The first is a control character, so
// the mark itself does not pass Printable.
const std::string kMark("\x01HK1", 4);

bool Printable(const std::string& bytes)
{
    // Where char is signed, bytes from 0x80 up are negative and fail the first test too.
    for (char c : bytes)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

}  // namespace

std::string OlderForm(const std::string& keyHex, const std::string& text, bool marked)
{
    unsigned char key[16] = {};
    if (!KeyBytes(keyHex, key))
        return std::string();
    return Base64Lines(Rc4(key, marked ? kMark + text : text));
}

std::string KeyHexOfFile(const std::string& keyFile)
{
    std::ifstream in(keyFile);
    std::string hex;
    in >> hex;
    return hex.size() >= 32 ? hex.substr(0, 32) : std::string();
}

// Tries up to 999999 keys and returns the first that fits for texts of up to longestText bytes, or
// an empty string. Each further byte roughly halves the share of keys that fit.
std::string KeyTheFormerKeyMistakes(size_t longestText)
{
    unsigned char former[16] = {};
    KeyBytes(kFormerBuiltInKeyHex, former);
    for (unsigned n = 1; n < 1000000; ++n) {
        char hex[33];
        // The product wraps at 32 bits, and the odd factor keeps the keys distinct: n = 1 gives 24
        // zeros and 9e3779b1, n = 2 gives 24 zeros and 3c6ef362.
        std::snprintf(hex, sizeof hex, "%032x", n * 2654435761u);
        unsigned char key[16] = {};
        KeyBytes(hex, key);
        // What the two key streams make of zeros: the mark must come out printable, and no
        // text byte may come out with its high bit set whatever the ASCII text.
        const std::string guess = Rc4(former, Rc4(key, kMark + std::string(longestText, '\0')));
        bool fits = Printable(guess.substr(0, kMark.size()));
        for (size_t i = kMark.size(); i < guess.size(); ++i)
            fits = fits && (static_cast<unsigned char>(guess[i]) & 0x80) == 0;
        if (fits)
            return hex;
    }
    return std::string();
}

// The mark's four bytes decrypt alike for every text tried, so if the two keys make them
// unprintable the search runs to its end and returns an empty string.
std::string TextTheFormerKeyWouldTake(const std::string& keyHex, size_t chars)
{
    unsigned char key[16] = {}, former[16] = {};
    if (!KeyBytes(keyHex, key) || !KeyBytes(kFormerBuiltInKeyHex, former))
        return std::string();
    std::string text(chars, ' ');
    for (unsigned long n = 0; n < 1000000; ++n) {
        unsigned long rest = n;
        for (char& c : text) {
            // Writes n in base 94 with the lowest digit first, in the characters from '!' to '~'.
            // With three characters, n = 95 has the digits 1, 1, 0 and gives two double quotes and
            // '!'.
            c = static_cast<char>('!' + rest % 94);
            rest /= 94;
        }
        if (Printable(Rc4(former, Rc4(key, kMark + text))))
            return text;
    }
    return std::string();
}

}  // namespace hvktest
