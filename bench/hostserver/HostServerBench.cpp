// What floods from anyone cost the host server per message, and how the cost changes once
// its tables are full:
//   - LAN answers into the announcement table: with room, and full (each new answer makes
//     room by forgetting the oldest one);
//   - refused requests counted per source address and kind (one address, and addresses
//     spread over the whole counted table).
// Prints nanoseconds per message and the full/with-room ratio. Usage: bench_hostserver [n]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KstString.h"
#include "RefusalLog.h"
#include "server/BoardCastServer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::u16string> Answers(size_t from, size_t count)
{
    std::vector<std::u16string> out;
    out.reserve(count);
    for (size_t i = from; i < from + count; ++i) {
        out.push_back(Utf8ToUtf16(R"({"Name":"PC)" + std::to_string(i) + R"(","GroupName":"G)" +
                                  std::to_string(i % 7) + R"(","IP":"","KVReleaseVersion":1,"KVVersion":"13.0"})"));
    }
    return out;
}

// Nanoseconds per answer of offering them all, each a microsecond after the one before.
double OfferAll(CBoardCastServer& server, const std::vector<std::u16string>& answers, Clock::time_point& now)
{
    const auto start = Clock::now();
    for (const auto& text : answers) {
        now += std::chrono::microseconds(1);
        server.AcceptAnswer(text.c_str(), static_cast<uint32_t>(text.size() * 2), u"127.0.0.11", now);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / static_cast<double>(answers.size());
}

double RefusalsPerSource(size_t count, size_t sources)
{
    std::vector<std::string> addresses;
    for (size_t i = 0; i < sources; ++i) {
        addresses.push_back("10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                            std::to_string(i % 256));
    }
    size_t written = 0;
    const auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        written += RefusalToWrite(addresses[i % sources], 0x3e80005) != 0 ? 1 : 0;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    std::printf("  %zu refusals from %zu address(es): %zu lines to write\n", count, sources, written);
    return ns / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    CBoardCastServer server;
    auto now = Clock::now();
    const double withRoom = OfferAll(server, Answers(0, BCAST_MAX_HOSTS), now);
    const double full = OfferAll(server, Answers(BCAST_MAX_HOSTS, n), now);
    std::printf("LAN answers: %.0f ns each into a table with room (%zu), %.0f ns each into the full table (%zu); "
                "ratio %.2f\n",
                withRoom, BCAST_MAX_HOSTS, full, n, full / withRoom);
    const double one = RefusalsPerSource(n, 1);
    const double spread = RefusalsPerSource(n, kRefusalCountsKept);
    std::printf("Refusals counted: %.0f ns each from one address, %.0f ns each over %zu addresses; ratio %.2f\n", one,
                spread, kRefusalCountsKept, spread / one);
    return 0;
}
