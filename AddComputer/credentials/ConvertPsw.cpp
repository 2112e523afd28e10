// The exports of the stored credential form. The codes are fixed by the interface
// (StoredCredential.h); texts and key never reach a log line.
#include "StoredCredential.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>

#include "KstString.h"
#include "PswCodec.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Codec = bool (*)(const char*, size_t, std::string&);

// In front of the text of every form made under an installation's own key: a form without
// it was made under the former built-in key. Under another key the mark comes out as
// noise, so a form of the former key is not mistaken for one of this key.
constexpr char kMark[] = {'\x01', 'H', 'K', '1'};
constexpr size_t kMarkBytes = sizeof kMark;

bool Encode(const char* bytes, size_t count, std::string& out)
{
    const CredentialKey key = StoredFormKey();
    if (!key.marked || count == 0)
        return EncodePsw(key, bytes, count, out);
    std::string marked(kMark, kMarkBytes);
    marked.append(bytes, count);
    const bool ok = EncodePsw(key, marked.data(), marked.size(), out);
    OPENSSL_cleanse(&marked[0], marked.size());
    return ok;
}

bool Decode(const char* text, size_t count, std::string& out)
{
    const CredentialKey key = StoredFormKey();
    if (!DecodePsw(key, text, count, out))
        return false;
    if (!key.marked || out.empty())
        return true;
    if (out.size() >= kMarkBytes && out.compare(0, kMarkBytes, kMark, kMarkBytes) == 0) {
        OPENSSL_cleanse(&out[0], kMarkBytes);
        out.erase(0, kMarkBytes);
        return true;
    }
    // Stored before the installation had its own key; its next write stores it under that.
    OPENSSL_cleanse(&out[0], out.size());
    return DecodePsw(FormerBuiltInKey(), text, count, out);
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
        const bool ok = codec(input.data(), input.size(), converted);
        std::fill(input.begin(), input.end(), '\0');
        if (!ok)
            return HVK_RAISE_CODE(codes.failed);
        std::u16string result = AnsiToWide(converted.data(), converted.size());
        std::fill(converted.begin(), converted.end(), '\0');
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
