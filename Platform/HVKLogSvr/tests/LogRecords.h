// Operation-log records as the services write them, for the log tests.
#pragma once

#include <cstdint>
#include <string>

namespace logtest {

constexpr uint64_t kBaseTime = 133500000000000000ull;  // a FILETIME in 2024

inline std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Record i: operate i % 13, result 3 for every fourth, a task name with a quote and a
// character outside the BMP, a computer name.
inline std::u16string Record(int i)
{
    std::string n = std::to_string(i);
    return Ascii("{\"operate\":" + std::to_string(i % 13) + ",\"operator\":0,\"starttime\":" +
                 std::to_string(kBaseTime + i * 10000000ull) + ",\"endtime\":" +
                 std::to_string(kBaseTime + i * 10000000ull + 5) + ",\"result\":" + (i % 4 == 0 ? "3" : "0") +
                 ",\"error\":" + std::to_string(i) + ",\"taskid\":\"task-" + n + "\",\"taskname\":\"Task '") +
           u"\U0001F600" + Ascii(n + "\",\"mgr_computer_name\":\"PC-" + n + "\",\"mgr_computer_ip\":\"127.0.0." + n +
                                 "\"}");
}

inline uint32_t Bytes(const std::u16string& text) { return static_cast<uint32_t>((text.size() + 1) * 2); }

}  // namespace logtest
