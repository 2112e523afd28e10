/*
 * Polls a condition until it holds or a time in milliseconds runs out; WaitForText does so by
 * reading the whole file again at each try.
 */
#include "hvktest/Waiting.h"

#include <chrono>
#include <thread>

#include "hvktest/TextFiles.h"

namespace hvktest {

bool WaitUntil(const std::function<bool()>& condition, int ms, int stepMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    // One last try, as the condition may have come true during the final sleep; with ms 0 it is
    // the only one.
    return condition();
}

bool WaitForText(const std::string& path, const std::string& text, int ms)
{
    return WaitUntil([&] { return ReadTextFile(path).find(text) != std::string::npos; }, ms);
}

}  // namespace hvktest
