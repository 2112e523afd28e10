// Passwords are overwritten once used, in the requests of both ends and in their records.
#pragma once

#include <string>

#include "Json.h"

// Overwrites the text of every "Password" member of the object, or of the objects in the
// array, before the request goes.
void WipePasswords(JsonValue& request);
// Overwrites a text in place.
void WipeText(std::u16string& text);
// Overwrites a fixed field of n bytes.
void WipeField(void* field, size_t bytes);
