// A UTF-8 copy of a password that is wiped when it goes.
#pragma once

#include <openssl/crypto.h>

#include <string>

#include "KstString.h"

namespace hvkauth {

class SecretText {
public:
    explicit SecretText(const char16_t* text) : m_text(Utf16ToUtf8(std::u16string(text))) {}
    ~SecretText() { OPENSSL_cleanse(&m_text[0], m_text.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const std::string& Get() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace hvkauth
