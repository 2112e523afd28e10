// The requests of the remote file service (module FIO_MODULE) and their replies: binary,
// little-endian, every length checked against the bytes present.
//
//   type                request                                     reply after the 4-byte last error
//   1 open              u32 access, u32 share, u32 disposition,     i64 handle
//                       path (UTF-16LE, the rest)
//   2 read              i64 handle, u32 size (<= kFileWireChunk)    the bytes read
//   3 write             i64 handle, the bytes (<= kFileWireChunk)   u32 bytes written
//   4 seek              i64 handle, i64 distance, u32 origin        i64 position
//   5 close             i64 handle                                  -
//   6 special folder    i32 folder, u32 create                      folder (UTF-16LE)
//   7 create folder     path (UTF-16LE)                             -
//   8 staging folder    -                                           folder (UTF-16LE)
//
// Every reply begins with the i32 last error of the operation; the handler's result is the
// message's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hvkdiskio {

enum FileWireType : uint32_t {
    FIO_MSG_OPEN = 1,
    FIO_MSG_READ = 2,
    FIO_MSG_WRITE = 3,
    FIO_MSG_SEEK = 4,
    FIO_MSG_CLOSE = 5,
    FIO_MSG_SPECIAL_FOLDER = 6,
    FIO_MSG_CREATE_FOLDER = 7,
    FIO_MSG_STAGING_FOLDER = 8,
};

// The most bytes one read or write request carries; larger calls are split.
constexpr uint32_t kFileWireChunk = 1024 * 1024;
constexpr uint32_t kFileWireReplyHead = 4;

void PutU32(std::string& out, uint32_t value);
void PutU64(std::string& out, uint64_t value);
void PutText(std::string& out, const std::u16string& text);

// A reader over bytes that never reads past them.
class WireReader {
public:
    WireReader(const void* data, size_t bytes) : m_data(static_cast<const uint8_t*>(data)), m_left(data ? bytes : 0) {}
    bool U32(uint32_t& value);
    bool U64(uint64_t& value);
    bool I32(int32_t& value);
    bool I64(int64_t& value);
    // The rest as UTF-16LE; false for an odd byte count.
    bool RestText(std::u16string& text);
    const uint8_t* Rest() const { return m_data; }
    size_t Left() const { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};

}  // namespace hvkdiskio
