// Reading requests and writing replies of the agent's handlers: a request is bytes / 2
// UTF-16 units of JSON; a reply is the compact text cut to the buffer, no terminator.
#pragma once

#include <cstdint>
#include <string>

#include "Json.h"

namespace nodeclient {

bool ParseRequest(const char16_t* json, uint32_t bytes, JsonValue& out);
void WriteJsonReply(const JsonValue& doc, char16_t* reply, uint32_t* replyBytes);
std::u16string FieldText(const char16_t* field, size_t units);
void CopyField(char16_t* field, size_t units, const std::u16string& text);
// Overwrites a text that held a secret before it is freed.
void Wipe(std::u16string& text);

}  // namespace nodeclient
