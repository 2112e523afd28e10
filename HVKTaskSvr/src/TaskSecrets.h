// The secrets inside a task document ("password", "executorpassword", "imagepassword", at
// any depth) are kept in the stored credential form in "HVK.DB" and never reach a log. The
// conversions go through NodeMgr's exports, the only holder of the key.
#pragma once

#include <string>

#include "Json.h"
#include "ResultCode.h"

bool IsTaskSecretKey(const std::string& key);

// Every secret string value becomes its stored form. *changed tells whether any did. A
// secret that cannot be encoded (no NodeMgr, a failed conversion) fails the whole call and
// leaves the document partly encoded: the caller then stores nothing.
RESULT64 EncodeTaskSecrets(JsonValue& document, bool* changed);

// Every secret in stored form becomes clear text again. A value that is not in the stored
// form (a document written before secrets were kept encoded) stays as it is. A stored form
// that cannot be read (no usable key, a form of another key, a damaged form) fails the call
// with the conversion's code. *changed tells whether any value was decoded.
RESULT64 DecodeTaskSecrets(JsonValue& document, bool* changed);

// Removes every secret member, at any depth (the copies that go into operation-log records).
void StripTaskSecrets(JsonValue& document);

// Overwrites the text's characters before it is freed.
void WipeText(std::u16string& text);
