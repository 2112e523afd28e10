/*
 * Rewrites the secrets of a JSON document in place, between clear text and stored form, or removes
 * them. Encoding and decoding share one recursive walk that hands each secret string to a visitor
 * and stops at the first non-zero code. The visitor passes the text to a NodeMgr export, which is
 * looked up only when the first secret needs it, so a document without secrets works without that
 * module. Buffers that held clear text are overwritten on the way.
 */
#include "TaskSecrets.h"

#include <openssl/crypto.h>

#include <vector>

#include "KstString.h"
#include "ModuleBinding.h"
#include "interfaces/StoredCredential.h"

namespace {

constexpr RESULT64 SECRET_E_NO_ENCODER = 0x1A0006;
constexpr RESULT64 SECRET_E_NO_DECODER = 0x1B0006;

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be optimized
// away.
void WipeString(std::string& text)
{
    if (!text.empty()) {
        OPENSSL_cleanse(&text[0], text.size());
    }
}

// Calls a conversion export with the size query first, so no buffer limit applies.
RESULT64 Convert(void* proc, const std::u16string& input, std::u16string& output)
{
    auto convert = reinterpret_cast<PFN_ConvertToPsw>(proc);
    uint32_t chars = 0;
    RESULT64 r = convert(input.c_str(), static_cast<uint32_t>(input.size()), nullptr, &chars);
    // The size query may answer with success or with "buffer too small"; both leave the needed
    // room in chars.
    if (r != 0 && !IsKind(r, KIND_BUFFER_TOO_SMALL)) {
        return r;
    }
    if (chars == 0) {
        return MakeResult(__LINE__, KIND_FAILED);
    }
    std::vector<char16_t> buffer(chars, u'\0');
    uint32_t capacity = chars;
    r = convert(input.c_str(), static_cast<uint32_t>(input.size()), buffer.data(), &capacity);
    if (r == 0) {
        // Copies up to the first zero unit, so the export has to terminate its text within the
        // buffer.
        output.assign(buffer.data());
    }
    // Done on failure too, as the buffer may already hold part of a clear text.
    OPENSSL_cleanse(buffer.data(), buffer.size() * sizeof(char16_t));
    return r;
}

// Goes depth first through objects and arrays. A secret key whose value is not a string is walked
// like an ordinary member, so in {"password": {"password": "x"}} the visitor gets only the inner
// "x".
template <class Visit>
RESULT64 WalkSecrets(JsonValue& value, Visit& visit)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (IsTaskSecretKey(it.key()) && it.value().is_string()) {
                RESULT64 r = visit(it.value());
                if (r != 0) {
                    return r;
                }
            } else {
                RESULT64 r = WalkSecrets(it.value(), visit);
                if (r != 0) {
                    return r;
                }
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            RESULT64 r = WalkSecrets(element, visit);
            if (r != 0) {
                return r;
            }
        }
    }
    return 0;
}

// The stored form is Base64 lines each ended by a line feed.
bool LooksStored(const std::u16string& text)
{
    // A cheap test of the shape only: "YWJj" with a line feed passes, the same text without one
    // does not. A clear text may pass by chance; the conversion in DecodeTaskSecrets then decides.
    if (text.empty() || text.back() != u'\n') {
        return false;
    }
    for (char16_t c : text) {
        const bool base64 = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                            c == u'+' || c == u'/' || c == u'=' || c == u'\n' || c == u'\r';
        if (!base64) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The comparison is exact, so "Password" is not taken for a secret.
bool IsTaskSecretKey(const std::string& key)
{
    return key == "password" || key == "executorpassword" || key == "imagepassword";
}

void WipeText(std::u16string& text)
{
    if (!text.empty()) {
        OPENSSL_cleanse(&text[0], text.size() * sizeof(char16_t));
    }
}

RESULT64 EncodeTaskSecrets(JsonValue& document, bool* changed)
{
    bool any = false;
    void* proc = nullptr;
    auto visit = [&](JsonValue& secret) -> RESULT64 {
        if (!proc) {
            proc = LoadProc(HVK_NODEMGR_MODULE, "ConvertToPsw");
            if (!proc) {
                return HVK_RAISE_CODE(SECRET_E_NO_ENCODER);
            }
        }
        std::string& utf8 = secret.get_ref<std::string&>();
        std::u16string clear = Utf8ToUtf16(utf8);
        std::u16string stored;
        RESULT64 r = Convert(proc, clear, stored);
        WipeText(clear);
        if (r != 0) {
            return r;
        }
        // The old text must be overwritten before the assignment, which may free its memory or
        // leave remains of it behind.
        WipeString(utf8);
        secret = Utf16ToUtf8(stored);
        any = true;
        return 0;
    };
    RESULT64 r = WalkSecrets(document, visit);
    // Set on failure as well: true then means that some secrets had been encoded before the walk
    // stopped.
    if (changed) {
        *changed = any;
    }
    return r;
}

RESULT64 DecodeTaskSecrets(JsonValue& document, bool* changed)
{
    bool any = false;
    void* proc = nullptr;
    auto visit = [&](JsonValue& secret) -> RESULT64 {
        std::u16string stored = Utf8ToUtf16(secret.get_ref<const std::string&>());
        // A clear value returns here before the export is looked up, so a document with only clear
        // secrets needs no decoder.
        if (!LooksStored(stored)) {
            return 0;
        }
        if (!proc) {
            proc = LoadProc(HVK_NODEMGR_MODULE, "ConvertFromPsw");
            if (!proc) {
                return HVK_RAISE_CODE(SECRET_E_NO_DECODER);
            }
        }
        std::u16string clear;
        const RESULT64 r = Convert(proc, stored, clear);
        if (IsKind(r, KIND_CREDENTIAL_KEY) || IsKind(r, KIND_CREDENTIAL_DAMAGED)) {
            // A stored form that cannot be read now: the read fails, the form never goes
            // out where its password is expected.
            return r;
        }
        if (r != 0) {
            return 0;  // not a stored form after all (a text written in clear): kept as it is
        }
        secret = Utf16ToUtf8(clear);
        WipeText(clear);
        any = true;
        return 0;
    };
    RESULT64 r = WalkSecrets(document, visit);
    if (changed) {
        *changed = any;
    }
    return r;
}

// Removes a secret member whatever the type of its value, while the encoding walk treats only
// strings as secrets.
void StripTaskSecrets(JsonValue& document)
{
    if (document.is_object()) {
        for (auto it = document.begin(); it != document.end();) {
            if (IsTaskSecretKey(it.key())) {
                // erase returns the next member, so the iterator is advanced only in the other
                // branch.
                it = document.erase(it);
            } else {
                StripTaskSecrets(it.value());
                ++it;
            }
        }
    } else if (document.is_array()) {
        for (auto& element : document) {
            StripTaskSecrets(element);
        }
    }
}
