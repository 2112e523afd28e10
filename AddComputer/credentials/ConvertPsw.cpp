// The exports of the stored credential form. The codes are fixed by the interface
// (StoredCredential.h); texts and key never reach a log line.
#include "StoredCredential.h"

#include <algorithm>
#include <string>

#include "KstString.h"
#include "PswCodec.h"

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Codec = bool (*)(const CredentialKey&, const char*, size_t, std::string&);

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
        const bool ok = codec(StoredFormKey(), input.data(), input.size(), converted);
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
    return Convert(text, chars, out, outChars, EncodePsw, codes);
}

HVK_EXPORT RESULT64 ConvertFromPsw(const char16_t* text, uint32_t chars, char16_t* out,
                                   uint32_t* outChars)
{
    static constexpr Codes codes{PSW_FROM_NULL_INPUT, PSW_FROM_FAILED, PSW_FROM_BUFFER_TOO_SMALL};
    return Convert(text, chars, out, outChars, DecodePsw, codes);
}
