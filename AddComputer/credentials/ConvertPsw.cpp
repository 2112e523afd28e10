// The exports of the stored credential form. The codes are fixed by the interface
// (StoredCredential.h); texts and key never reach a log line.
#include "StoredCredential.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "KstString.h"
#include "PswCodec.h"
#include "SealedForm.h"
#include "WriteLog.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Codec = RESULT64 (*)(const char*, size_t, std::string&);

// In front of the text of the RC4 forms made under an installation's own key before forms
// were sealed: a form without it was made under the former built-in key. Under another
// key the mark comes out as noise, so a form of the former key is not mistaken for one of
// this key.
constexpr char kMark[] = {'\x01', 'H', 'K', '1'};
constexpr size_t kMarkBytes = sizeof kMark;

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
}

std::string KeyIdText(SealedKeyId id)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

// Logs the first of a kind of failure in this process only: a list of thousands of
// computers would otherwise write the same line thousands of times.
void LogOnce(std::atomic<bool>& logged, const char16_t* format, const std::string& formKey, const CredentialKey& key)
{
    if (logged.exchange(true))
        return;
    WriteLog(format, StoredFormKeyOrigin().c_str(), formKey.c_str(), KeyIdText(KeyIdOf(key)).c_str());
}

std::atomic<bool> g_otherKeyLogged{false};
std::atomic<bool> g_damagedLogged{false};

RESULT64 OtherKey(const std::string& formKey, const CredentialKey& key)
{
    LogOnce(g_otherKeyLogged,
            u"a stored credential was made under another key than %S (the form names key %S, this "
            u"key is %S): it cannot be used until that key file is put back; further ones are not "
            u"logged\n",
            formKey, key);
    return PSW_FROM_OTHER_KEY;
}

// What the former built-in key makes of a form is taken only when it reads as a text
// someone typed: UTF-8 without control characters. A form of another installation key
// (or a sealed form whose first bytes were changed) comes out as noise, which almost never
// passes.
bool ReadsAsTypedText(const std::string& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        size_t extra = 0;
        uint32_t point = c;
        if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            point = c & 0x07;
        } else if (c >= 0xe0) {
            extra = 2;
            point = c & 0x0f;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            point = c & 0x1f;
        } else if (c >= 0x80) {
            return false;
        }
        if (extra && i + extra >= bytes.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (point < kLeast[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff) ||
            (point >= 0x80 && point < 0xa0))
            return false;
        i += extra + 1;
    }
    return true;
}

RESULT64 Encode(const char* bytes, size_t count, std::string& out)
{
    if (count == 0) {
        out.clear();
        return 0;
    }
    const CredentialKey key = StoredFormKey();
    if (!key.valid)
        return PSW_TO_NO_KEY;
    if (!key.marked)
        return EncodePsw(key, bytes, count, out) ? 0 : HVK_RAISE_CODE(PSW_TO_FAILED);
    std::string sealed;
    const bool ok = Seal(key, bytes, count, sealed) &&
                    ToBase64Lines(reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), out);
    return ok ? 0 : HVK_RAISE_CODE(PSW_TO_FAILED);
}

RESULT64 OpenSealed(const CredentialKey& key, const std::string& bytes, std::string& out)
{
    switch (Open(key, bytes, out)) {
    case OpenResult::Opened:
        return 0;
    case OpenResult::OtherKey:
        return OtherKey(KeyIdText(SealedFormKeyId(bytes)), key);
    case OpenResult::Damaged:
        break;
    }
    LogOnce(g_damagedLogged,
            u"a stored credential under %S failed its integrity check (cut or changed; form key %S, "
            u"this key %S): it cannot be used; further ones are not logged\n",
            KeyIdText(SealedFormKeyId(bytes)), key);
    return PSW_FROM_DAMAGED;
}

RESULT64 Decode(const char* text, size_t count, std::string& out)
{
    if (count == 0) {
        out.clear();
        return 0;
    }
    std::string bytes;
    if (!FromBase64Lines(text, count, bytes))
        return HVK_RAISE_CODE(PSW_FROM_FAILED);
    const CredentialKey key = StoredFormKey();
    RESULT64 r = 0;
    if (!key.valid) {
        r = PSW_FROM_NO_KEY;
    } else if (IsSealed(bytes)) {
        r = OpenSealed(key, bytes, out);
    } else if (!Rc4InPlace(key, bytes)) {
        r = HVK_RAISE_CODE(PSW_FROM_FAILED);
    } else if (!key.marked) {
        out.swap(bytes);
    } else if (bytes.size() >= kMarkBytes && std::memcmp(bytes.data(), kMark, kMarkBytes) == 0) {
        std::string text(bytes, kMarkBytes);
        out.swap(text);
        Wipe(text);
    } else if (FormerKeyFormsRefused()) {
        // The store's forms were made under another installation key: this is one of them
        // (or damaged), and the former key would only guess.
        r = OtherKey("unknown (an older form)", key);
    } else {
        // Stored before the installation had its own key: RC4 is its own inverse, so the
        // second pass gives the stored bytes back, and the former key reads them. The next
        // write stores the text sealed under the installation's key.
        if (!Rc4InPlace(key, bytes) || !Rc4InPlace(FormerBuiltInKey(), bytes))
            r = HVK_RAISE_CODE(PSW_FROM_FAILED);
        else if (!ReadsAsTypedText(bytes))
            r = OtherKey("unknown (an older form)", key);
        else
            out.swap(bytes);
    }
    Wipe(bytes);
    return r;
}

struct Codes {
    RESULT64 nullInput;
    RESULT64 failed;
    RESULT64 tooSmall;
};

// Writes result and terminator when it fits, otherwise the needed size.
RESULT64 Deliver(const std::u16string& result, char16_t* out, uint32_t* outChars, RESULT64 tooSmall)
{
    const uint64_t needed = static_cast<uint64_t>(result.size()) + 1;
    if (!out || *outChars < needed) {
        *outChars = static_cast<uint32_t>(needed);
        return tooSmall;
    }
    result.copy(out, result.size());
    out[result.size()] = u'\0';
    return 0;
}

RESULT64 Convert(const char16_t* text, uint32_t chars, char16_t* out, uint32_t* outChars,
                 Codec codec, const Codes& codes)
{
    if (!text)
        return HVK_RAISE_CODE(codes.nullInput);
    if (!outChars)
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    try {
        std::string input = WideToAnsi(text, chars);
        std::string converted;
        const RESULT64 r = codec(input.data(), input.size(), converted);
        Wipe(input);
        if (r != 0) {
            Wipe(converted);
            return r;
        }
        std::u16string result = AnsiToWide(converted.data(), converted.size());
        Wipe(converted);
        const RESULT64 code = Deliver(result, out, outChars, codes.tooSmall);
        std::fill(result.begin(), result.end(), u'\0');
        return code;
    } catch (...) {
        return HVK_RAISE_CODE(codes.failed);
    }
}

}  // namespace

HVK_EXPORT RESULT64 ConvertToPsw(const char16_t* text, uint32_t chars, char16_t* out,
                                 uint32_t* outChars)
{
    static constexpr Codes codes{PSW_TO_NULL_INPUT, PSW_TO_FAILED, PSW_TO_BUFFER_TOO_SMALL};
    return Convert(text, chars, out, outChars, Encode, codes);
}

HVK_EXPORT RESULT64 ConvertFromPsw(const char16_t* text, uint32_t chars, char16_t* out,
                                   uint32_t* outChars)
{
    static constexpr Codes codes{PSW_FROM_NULL_INPUT, PSW_FROM_FAILED, PSW_FROM_BUFFER_TOO_SMALL};
    return Convert(text, chars, out, outChars, Decode, codes);
}
