/*
 * Packs file operations into synchronous requests to the message centre and unpacks the replies. A
 * public operation appends its arguments to a byte string, passes it to Call, and decodes the
 * payload that Call leaves in reply; the two folder queries share Folder for that last part. Call
 * strips the last error from the front of the reply and sets it on the calling thread, so a caller
 * sees errors as it would for a local file. Read and Write loop over chunks, and each operation
 * wraps its body in a catch-all, so running out of memory becomes an error result.
 */
#include "RemoteFileOP.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "DiskIOCodes.h"
#include "FileWire.h"
#include "KstString.h"
#include "LocalFiles.h"
#include "hvkos/SystemError.h"

namespace hvkdiskio {

CRemoteFileOP::CRemoteFileOP(IMsgCenterImp* centre) : m_centre(centre)
{
    m_centre->AddRef();
}

CRemoteFileOP::~CRemoteFileOP()
{
    m_centre->Release();
}

// The result and the last error travel apart: the result is what SendSyncMsg returns, the last
// error sits in the reply's head. A failing result can still come with a payload, and Write
// depends on that for its partial count.
RESULT64 CRemoteFileOP::Call(uint32_t type, const std::string& request, uint32_t replyRoom, std::string& reply)
{
    reply.clear();
    // replyRoom counts payload only; the head is added here, so Open asks for just the 8 bytes of
    // its handle.
    std::vector<uint8_t> buffer(kFileWireReplyHead + static_cast<size_t>(replyRoom));
    uint32_t replyBytes = static_cast<uint32_t>(buffer.size());
    const RESULT64 r = m_centre->SendSyncMsg(FIO_MODULE, type, nullptr, nullptr, request.data(),
                                             static_cast<uint32_t>(request.size()), buffer.data(), &replyBytes,
                                             kRemoteFileTimeoutSeconds);
    // The count comes back from the send; taking the smaller of the two keeps the reader inside
    // this buffer.
    WireReader in(buffer.data(), std::min<size_t>(replyBytes, buffer.size()));
    int32_t lastError = 0;
    // Without a head there is nothing to decode. A failed send keeps its own code and sets EIO; a
    // send that succeeded with too few bytes becomes a bad reply with EPROTO.
    if (!in.I32(lastError)) {
        hvkos::SetLastSystemError(r != 0 ? EIO : EPROTO);
        return r != 0 ? r : HVK_RAISE_CODE(DISKIO_E_BAD_REPLY);
    }
    reply.assign(reinterpret_cast<const char*>(in.Rest()), in.Left());
    hvkos::SetLastSystemError(lastError);
    return r;
}

int64_t CRemoteFileOP::Open(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition)
{
    try {
        if (!path) {
            hvkos::SetLastSystemError(EINVAL);
            return FIO_INVALID_HANDLE;
        }
        std::string request;
        PutU32(request, access);
        PutU32(request, shareMode);
        PutU32(request, disposition);
        PutText(request, std::u16string(path));
        std::string reply;
        if (Call(FIO_MSG_OPEN, request, 8, reply) != 0) {
            return FIO_INVALID_HANDLE;
        }
        // A refused open also gets here with result 0: the payload is then FIO_INVALID_HANDLE, and
        // Call has already set the reason as last error.
        WireReader in(reply.data(), reply.size());
        int64_t handle = FIO_INVALID_HANDLE;
        if (!in.I64(handle)) {
            hvkos::SetLastSystemError(EPROTO);
            return FIO_INVALID_HANDLE;
        }
        return handle;
    } catch (...) {
        hvkos::SetLastSystemError(ENOMEM);
        return FIO_INVALID_HANDLE;
    }
}

RESULT64 CRemoteFileOP::Read(int64_t handle, void* buffer, uint32_t size, uint32_t* read)
{
    try {
        if (!read || (!buffer && size != 0)) {
            return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
        }
        *read = 0;
        auto* bytes = static_cast<uint8_t*>(buffer);
        // Large reads go in chunks; a short chunk is the end of what there is.
        do {
            // *read grows by at most want in each pass, so the subtraction cannot wrap. A size of
            // 0 still sends one request, for 0 bytes, and then leaves the loop.
            const uint32_t want = std::min(size - *read, kFileWireChunk);
            std::string request;
            PutU64(request, static_cast<uint64_t>(handle));
            PutU32(request, want);
            std::string reply;
            RESULT64 r = Call(FIO_MSG_READ, request, want, reply);
            // On failure *read keeps the bytes of the chunks that arrived before.
            if (r != 0) {
                return r;
            }
            // No more than want bytes fit into what is left of the caller's buffer.
            if (reply.size() > want) {
                return HVK_RAISE_CODE(DISKIO_E_BAD_REPLY);
            }
            if (!reply.empty()) {
                std::memcpy(bytes + *read, reply.data(), reply.size());
            }
            *read += static_cast<uint32_t>(reply.size());
            if (reply.size() < want) {
                break;
            }
        } while (*read < size);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRemoteFileOP::Write(int64_t handle, const void* buffer, uint32_t size, uint32_t* written)
{
    try {
        if (!written || (!buffer && size != 0)) {
            return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
        }
        *written = 0;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        do {
            const uint32_t chunk = std::min(size - *written, kFileWireChunk);
            std::string request;
            request.reserve(8 + chunk);
            PutU64(request, static_cast<uint64_t>(handle));
            request.append(reinterpret_cast<const char*>(bytes + *written), chunk);
            std::string reply;
            RESULT64 r = Call(FIO_MSG_WRITE, request, 4, reply);
            // The count is decoded before the result is judged, because the service sends it with
            // a failed write too; a chunk written in part is thus added to *written before the
            // error is returned.
            WireReader in(reply.data(), reply.size());
            uint32_t done = 0;
            // A count above chunk would lift *written past size, and the next size - *written
            // would wrap.
            if (!in.U32(done) || done > chunk) {
                return r != 0 ? r : HVK_RAISE_CODE(DISKIO_E_BAD_REPLY);
            }
            *written += done;
            if (r != 0) {
                return r;
            }
            // A short write with result 0 ends the loop; the caller notices it by comparing
            // *written with size.
            if (done < chunk) {
                break;
            }
        } while (*written < size);
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRemoteFileOP::Seek(int64_t handle, int64_t distance, int64_t* position, uint32_t origin)
{
    try {
        std::string request;
        PutU64(request, static_cast<uint64_t>(handle));
        PutU64(request, static_cast<uint64_t>(distance));
        PutU32(request, origin);
        std::string reply;
        RESULT64 r = Call(FIO_MSG_SEEK, request, 8, reply);
        if (r != 0) {
            return r;
        }
        WireReader in(reply.data(), reply.size());
        int64_t at = 0;
        if (!in.I64(at)) {
            return HVK_RAISE_CODE(DISKIO_E_BAD_REPLY);
        }
        if (position) {
            *position = at;
        }
        return 0;
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRemoteFileOP::Close(int64_t handle)
{
    try {
        std::string request;
        PutU64(request, static_cast<uint64_t>(handle));
        std::string reply;
        return Call(FIO_MSG_CLOSE, request, 0, reply);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRemoteFileOP::Folder(uint32_t type, const std::string& request, char16_t* buffer)
{
    if (!buffer) {
        return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
    }
    std::string reply;
    // Two bytes for each UTF-16 unit, the same room the service demands before it answers a folder
    // query.
    RESULT64 r = Call(type, request, 2 * FIO_MAX_PATH, reply);
    if (r != 0) {
        return r;
    }
    WireReader in(reply.data(), reply.size());
    std::u16string text;
    // A zero inside the text would make the path end early for a caller that reads the buffer as a
    // terminated string.
    if (!in.RestText(text) || text.find(u'\0') != std::u16string::npos) {
        return HVK_RAISE_CODE(DISKIO_E_BAD_REPLY);
    }
    return CopyFolderText(text, buffer);
}

RESULT64 CRemoteFileOP::GetSpecialFolder(char16_t* buffer, int32_t folder, bool create)
{
    try {
        std::string request;
        PutU32(request, static_cast<uint32_t>(folder));
        PutU32(request, create ? 1 : 0);
        return Folder(FIO_MSG_SPECIAL_FOLDER, request, buffer);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRemoteFileOP::CreateFolder(const char16_t* path)
{
    try {
        if (!path) {
            return HVK_RAISE_CODE(DISKIO_E_ARGUMENT);
        }
        std::string request;
        PutText(request, std::u16string(path));
        std::string reply;
        return Call(FIO_MSG_CREATE_FOLDER, request, 0, reply);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

RESULT64 CRemoteFileOP::GetStagingFolder(char16_t* buffer)
{
    try {
        return Folder(FIO_MSG_STAGING_FOLDER, std::string(), buffer);
    } catch (...) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
}

}  // namespace hvkdiskio
