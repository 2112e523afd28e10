/*
 * Computes a block's checksum without touching pages that were never written. The kernel's page
 * map tells which pages exist, and the gaps between them are fed to the checksum as zeros. That
 * only holds for memory that starts out zero-filled, such as fresh anonymous memory, not for a
 * mapped file.
 */
#include "cmd/WrittenPages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "cmd/Crc64.h"

namespace {

// Page map entry bits: the page is in memory, or swapped out.
constexpr uint64_t kPresent = 1ull << 63;
// A swapped-out page isn't in memory but has content, so it counts as written.
constexpr uint64_t kSwapped = 1ull << 62;
// Entries read at a time.
constexpr size_t kBatch = 512;

}  // namespace

// Fills ranges with offset and length pairs relative to data, in rising order. False means that
// the map couldn't be read.
bool WrittenRanges(const void* data, size_t bytes, std::vector<std::pair<size_t, size_t>>& ranges)
{
    ranges.clear();
    if (bytes == 0) {
        return true;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        return false;
    }
    const size_t page = static_cast<size_t>(pageSize);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t firstPage = start / page;
    const uintptr_t lastPage = (start + bytes - 1) / page;
    uint64_t entries[kBatch];
    bool ok = true;
    for (uintptr_t at = firstPage; at <= lastPage && ok;) {
        const size_t want = static_cast<size_t>(std::min<uintptr_t>(kBatch, lastPage - at + 1));
        // The map has one 8-byte entry per virtual page, so page n is found at offset n * 8.
        const ssize_t got = ::pread(fd, entries, want * sizeof entries[0], static_cast<off_t>(at * sizeof entries[0]));
        if (got != static_cast<ssize_t>(want * sizeof entries[0])) {
            ok = false;
            break;
        }
        for (size_t i = 0; i < want; ++i, ++at) {
            if ((entries[i] & (kPresent | kSwapped)) == 0) {
                continue;
            }
            // The part of this page inside the range.
            const uintptr_t from = std::max<uintptr_t>(at * page, start) - start;
            const uintptr_t to = std::min<uintptr_t>((at + 1) * page, start + bytes) - start;
            // Neighbouring pages are merged into one range.
            if (!ranges.empty() && ranges.back().first + ranges.back().second == from) {
                ranges.back().second += to - from;
            } else {
                ranges.emplace_back(from, to - from);
            }
        }
    }
    ::close(fd);
    if (!ok) {
        // A half-filled list would make real data look like gaps.
        ranges.clear();
    }
    return ok;
}

uint64_t Crc64OfBlock(uint64_t crc, const uint8_t* data, size_t bytes)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    if (!WrittenRanges(data, bytes, ranges)) {
        // Without a map every byte is read, with the same result.
        return Crc64Update(crc, data, bytes);
    }
    size_t done = 0;
    for (const auto& range : ranges) {
        // The gap since the previous range; the last line adds the one after the final range.
        crc = Crc64Zeros(crc, range.first - done);
        crc = Crc64Update(crc, data + range.first, range.second);
        done = range.first + range.second;
    }
    return Crc64Zeros(crc, bytes - done);
}
