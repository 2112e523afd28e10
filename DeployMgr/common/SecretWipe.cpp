/*
 * Overwrites secrets through OPENSSL_cleanse, because a compiler may drop a plain memset on memory
 * that is not read again.
 */
#include "SecretWipe.h"

#include <openssl/crypto.h>

namespace {

void WipeMember(JsonValue& object)
{
    if (!object.is_object()) {
        return;
    }
    auto it = object.find("Password");
    if (it != object.end() && it->is_string()) {
        // Points at the string inside the JSON value, so the stored text is overwritten and not a
        // copy.
        std::string* text = it->get_ptr<std::string*>();
        if (!text->empty()) {
            OPENSSL_cleanse(&(*text)[0], text->size());
        }
    }
}

}  // namespace

void WipePasswords(JsonValue& request)
{
    if (request.is_array()) {
        for (JsonValue& element : request) {
            WipeMember(element);
        }
    } else {
        WipeMember(request);
    }
}

void WipeText(std::u16string& text)
{
    if (!text.empty()) {
        OPENSSL_cleanse(&text[0], text.size() * sizeof(char16_t));
    }
}

void WipeField(void* field, size_t bytes) { OPENSSL_cleanse(field, bytes); }
