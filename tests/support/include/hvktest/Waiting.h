// Waiting for something another process does: polls instead of fixed sleeps.
#pragma once

#include <functional>
#include <string>

namespace hvktest {

// Polls condition every stepMs until it holds or ms pass; the last answer is the result.
bool WaitUntil(const std::function<bool()>& condition, int ms, int stepMs = 50);
// True once the file holds text (anywhere), within ms.
bool WaitForText(const std::string& path, const std::string& text, int ms);

}  // namespace hvktest
