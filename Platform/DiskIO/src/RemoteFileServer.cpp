/*
 * Carries out the file requests of consoles on this process's handle table. OnCall checks the
 * module and the caller's login, lets Serve decode and perform the request, and puts the thread's
 * last error in front of the payload. Paths in requests go through ConfinedPath and MayWrite
 * before anything is opened for writing or made. Opens that may create a file, and folder
 * requests, hold g_stagingLock from the room check until the entry exists. An open passes the
 * connection on as the handle's owner, and the callback class uses that to close a console's
 * handles when its connection goes.
 */
#include "RemoteFileServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleGate.h"
#include "DiskIOCodes.h"
#include "FileWire.h"
#include "HandleTable.h"
#include "KstString.h"
#include "LocalFiles.h"
#include "PathRules.h"
#include "RefusalLog.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/FolderEntries.h"
#include "hvkos/SystemError.h"
#include "interfaces/IFileOP.h"

namespace hvkdiskio {

// Passes the centre's disconnect events on to the server. It keeps a bare pointer, so the server
// has to unregister it before it goes away, as the destructor does.
class CRemoteFileServer::CStateCallBack : public INetHostStateCallBack {
public:
    explicit CStateCallBack(CRemoteFileServer* server) : m_server(server) {}
    void OnConnect(NETHOSTCONN) override {}
    void OnDisconnect(NETHOSTCONN conn) override
    {
        // An exception must not travel back into the centre that delivers the event, so it ends
        // here.
        try {
            m_server->ConnectionClosed(conn.connection);
        } catch (...) {
        }
    }

private:
    CRemoteFileServer* m_server;
};

namespace {

// The path of a request as components below the product data folder; false (last error
// EACCES) when a console may not reach it.
bool ConfinedPath(const std::u16string& text, std::string& product, std::vector<std::string>& below)
{
    std::string path;
    product = hvkos::ProductDataFolder();
    // An empty product folder is refused as well, since there would be nothing to confine the path
    // to. The caller may use below only when this returns true.
    if (product.empty() || !ToSystemPath(text.data(), text.size(), path) ||
        !ConfinedComponents(path, product, below)) {
        hvkos::SetLastSystemError(EACCES);
        return false;
    }
    return true;
}

// Makes and creates below the staging folder one at a time, so that no two of them pass
// its bound together.
std::mutex g_stagingLock;

// False (last error EDQUOT) when what the components name would be new below the staging
// folder while it holds FIO_STAGING_MAX_ENTRIES entries already.
bool StagingHasRoom(const std::string& product, const std::vector<std::string>& below)
{
    // The bound concerns the staging folder alone; the last-used scheme, for one, passes without a
    // count.
    if (below.empty() || below.front() != kStagingFolderName) {
        return true;
    }
    std::string path = product;
    for (const std::string& part : below) {
        path += "/" + part;
    }
    // A name that is already there adds no entry, so an upload can be reopened or emptied while
    // the folder is full. lstat looks at the name itself, so even a link without a target counts
    // as existing.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        return true;
    }
    // The comparison is strict: with one entry less than the bound a new file still fits and
    // brings the count exactly to it.
    if (hvkos::CountEntriesBelow(product + "/" + kStagingFolderName, FIO_STAGING_MAX_ENTRIES) <
        FIO_STAGING_MAX_ENTRIES) {
        return true;
    }
    hvkos::SetLastSystemError(EDQUOT);
    return false;
}

// Three checks come in turn, confinement, write permission and staging room, and each failure
// returns FIO_INVALID_HANDLE with the reason as last error. Only then is the file opened, relative
// to a descriptor of the product folder.
int64_t OpenConfined(const std::u16string& text, uint32_t access, uint32_t share, uint32_t disposition,
                     uint64_t owner)
{
    std::string product;
    std::vector<std::string> below;
    if (!ConfinedPath(text, product, below)) {
        return FIO_INVALID_HANDLE;
    }
    // Anything that can make, change or empty a file is a write: allowed only where the
    // console's uploads go (a deny-list would let a console plant files anywhere else).
    const bool writes = (access & FIO_GENERIC_WRITE) != 0 || disposition == FIO_CREATE_NEW ||
                        disposition == FIO_CREATE_ALWAYS || disposition == FIO_OPEN_ALWAYS ||
                        disposition == FIO_TRUNCATE_EXISTING;
    // A request for read access with FIO_OPEN_ALWAYS is a write here too, because it would create
    // a missing file.
    if (writes && !MayWrite(below, WriteKind::File)) {
        hvkos::SetLastSystemError(EACCES);
        return FIO_INVALID_HANDLE;
    }
    // Locked only for dispositions that can add an entry. Once taken, the lock is held until the
    // function returns, so the next creator counts the file made here.
    std::unique_lock<std::mutex> staging(g_stagingLock, std::defer_lock);
    if (disposition == FIO_CREATE_NEW || disposition == FIO_CREATE_ALWAYS || disposition == FIO_OPEN_ALWAYS) {
        staging.lock();
        if (!StagingHasRoom(product, below)) {
            return FIO_INVALID_HANDLE;
        }
    }
    // O_NOFOLLOW makes the open fail if the product folder's own name is a link, and O_CLOEXEC
    // keeps the descriptor out of programs the process starts.
    const int dir = ::open(product.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        hvkos::SetLastSystemError(EACCES);
        return FIO_INVALID_HANDLE;
    }
    const int64_t handle = OpenBelow(dir, below, access, share, disposition, owner);
    // Closing the folder could replace the last error of the open, which OnCall sends to the
    // console, so it is saved and set again.
    const int error = hvkos::LastSystemError();
    ::close(dir);
    hvkos::SetLastSystemError(error);
    return handle;
}

}  // namespace

CRemoteFileServer::CRemoteFileServer(IMsgCenterImp* centre, std::function<bool(uint64_t)> loggedIn)
    : IFuncLocalImp(FIO_MODULE), m_centre(centre), m_loggedIn(std::move(loggedIn))
{
    // Calling an empty std::function throws, so the default gate takes its place.
    if (!m_loggedIn) {
        m_loggedIn = &ConsoleHasLogin;
    }
    if (m_centre) {
        m_centre->AddRef();
        m_states = new CStateCallBack(this);
        // A failed registration does not stop the service; it only means that no disconnect event
        // closes a console's handles.
        if (m_centre->RegisterHostStateCallBack(m_states) != 0) {
            WriteLog(u"[DiskIO] the remote file service gets no connection events\n");
        }
    }
}

CRemoteFileServer::~CRemoteFileServer()
{
    if (m_centre) {
        // The centre is released last, because unregistering still goes through it.
        m_centre->UnregisterHostStateCallBack(m_states);
        m_states->Release();
        m_centre->Release();
    }
}

void CRemoteFileServer::ConnectionClosed(uint64_t connection)
{
    // Zero does not count as a connection, so handles recorded with owner 0 are left alone.
    if (connection != 0) {
        HandleTable::Instance().RemoveOwnedBy(connection);
    }
}

RESULT64 CRemoteFileServer::OnCall(uint64_t connection, uint32_t module, uint32_t type, const char16_t* json,
                                   uint32_t jsonBytes, char16_t* reply, uint32_t* replyBytes)
{
    try {
        if (module != FIO_MODULE) {
            return HVK_RAISE_CODE(DISKIO_E_WRONG_MODULE);
        }
        // The gate comes before any decoding, and a refused caller gets only the result: neither
        // reply nor *replyBytes is written.
        if (!m_loggedIn(connection)) {
            // Anyone may call: the line is counted per source address.
            const std::string source = ConnectionSource(m_centre, connection);
            // A return of 0 suppresses the line; any other value is the count that is printed.
            if (const uint64_t refusals = RefusalToWrite(source, DISKIO_E_NOT_LOGGED_IN)) {
                WriteLog(u"[DiskIO] request %u refused: connection %I64u from %S holds no console login (%I64u "
                         u"from there so far)\n",
                         type, static_cast<unsigned long long>(connection), source.c_str(),
                         static_cast<unsigned long long>(refusals));
            }
            return DISKIO_E_NOT_LOGGED_IN;
        }
        // A missing buffer or count means a capacity of 0, so the room check in Serve refuses the
        // request before it has an effect.
        const uint32_t capacity = (reply && replyBytes) ? *replyBytes : 0;
        std::string out;
        // Clears what an earlier request left on this thread, so that the head does not report a
        // stale error.
        hvkos::SetLastSystemError(0);
        RESULT64 r = Serve(connection, type, json, json ? jsonBytes : 0, capacity, out);
        const int32_t lastError = hvkos::LastSystemError();
        std::string head;
        PutU32(head, static_cast<uint32_t>(lastError));
        out.insert(0, head);
        // A reply that does not fit is dropped whole. An error from Serve takes precedence over
        // the lack of room, so a malformed request is still reported as malformed.
        if (out.size() > capacity) {
            return r != 0 ? r : HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        std::memcpy(reply, out.data(), out.size());
        *replyBytes = static_cast<uint32_t>(out.size());
        return r;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

// The cases keep one order: decode the whole request, check the room, act, append the payload.
// Moving the action forward would leave effects behind for a request that is then refused.
RESULT64 CRemoteFileServer::Serve(uint64_t connection, uint32_t type, const void* request, uint32_t bytes,
                                  uint32_t capacity, std::string& out)
{
    WireReader in(request, bytes);
    // Nothing is done for a caller that could not take the answer (an open handle would be lost).
    auto room = [capacity](uint64_t replyBytes) { return capacity >= kFileWireReplyHead + replyBytes; };
    switch (type) {
    case FIO_MSG_OPEN: {
        uint32_t access = 0, share = 0, disposition = 0;
        std::u16string path;
        if (!in.U32(access) || !in.U32(share) || !in.U32(disposition) || !in.RestText(path)) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(8)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        // A refused open still returns 0; the invalid handle in the payload and the last error in
        // the head tell the console why.
        const int64_t handle = OpenConfined(path, access, share, disposition, connection);
        PutU64(out, static_cast<uint64_t>(handle));
        return 0;
    }
    case FIO_MSG_READ: {
        int64_t handle = 0;
        uint32_t size = 0;
        // Bytes left over make the request malformed, and the chunk limit bounds the buffer that
        // the caller's size allocates below.
        if (!in.I64(handle) || !in.U32(size) || in.Left() != 0 || size > kFileWireChunk) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(size)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        out.resize(size);
        uint32_t read = 0;
        RESULT64 r = ReadHandle(handle, size ? &out[0] : nullptr, size, &read);
        // Cut to what was read, because the remote object takes a chunk shorter than it asked for
        // as the end of the file.
        out.resize(read);
        return r;
    }
    case FIO_MSG_WRITE: {
        int64_t handle = 0;
        // The data has no length field: whatever follows the handle is written, which may be
        // nothing.
        if (!in.I64(handle) || in.Left() > kFileWireChunk) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(4)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        uint32_t written = 0;
        RESULT64 r = WriteHandle(handle, in.Rest(), static_cast<uint32_t>(in.Left()), &written,
                                 FIO_REMOTE_FILE_MAX_BYTES);
        // Appended on failure too, so that the console learns how much of the chunk was written.
        PutU32(out, written);
        return r;
    }
    case FIO_MSG_SEEK: {
        int64_t handle = 0, distance = 0;
        uint32_t origin = 0;
        if (!in.I64(handle) || !in.I64(distance) || !in.U32(origin) || in.Left() != 0) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(8)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        int64_t position = 0;
        RESULT64 r = SeekHandle(handle, distance, &position, origin);
        PutU64(out, static_cast<uint64_t>(position));
        return r;
    }
    case FIO_MSG_CLOSE: {
        int64_t handle = 0;
        if (!in.I64(handle) || in.Left() != 0) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(0)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        return CloseHandle(handle);
    }
    case FIO_MSG_SPECIAL_FOLDER: {
        int32_t folder = 0;
        uint32_t create = 0;
        if (!in.I32(folder) || !in.U32(create) || in.Left() != 0) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        // The length of the text is not known yet and the call may create the folder, so room for
        // the longest path is demanded first.
        if (!room(2 * FIO_MAX_PATH)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        std::u16string text;
        RESULT64 r = SpecialFolder(folder, create != 0, text);
        if (r == 0) {
            PutText(out, text);
        }
        return r;
    }
    case FIO_MSG_CREATE_FOLDER: {
        std::u16string path;
        if (!in.RestText(path)) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(0)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        std::string product;
        std::vector<std::string> below;
        // MayWrite sets no last error of its own, so EACCES is set here for both kinds of refusal.
        if (!ConfinedPath(path, product, below) || !MayWrite(below, WriteKind::Folder)) {
            hvkos::SetLastSystemError(EACCES);
            return HVK_RAISE_CODE(DISKIO_E_PATH_REFUSED);
        }
        std::lock_guard<std::mutex> staging(g_stagingLock);
        // A single component can only be the staging folder itself, since MayWrite allows folders
        // nowhere else, and that folder is no entry below itself. {"Staging"} skips the count,
        // {"Staging", "made-folder"} does not.
        if (below.size() > 1 && !StagingHasRoom(product, below)) {
            return HVK_RAISE_CODE(DISKIO_E_STAGING_FULL);
        }
        std::string folder = product;
        for (const std::string& part : below) {
            folder += "/" + part;
        }
        return MakeFolder(folder);
    }
    case FIO_MSG_STAGING_FOLDER: {
        if (in.Left() != 0) {
            return HVK_RAISE_CODE(DISKIO_E_MALFORMED);
        }
        if (!room(2 * FIO_MAX_PATH)) {
            return HVK_RAISE_CODE(DISKIO_E_REPLY_ROOM);
        }
        std::u16string text;
        RESULT64 r = StagingFolder(text);
        if (r == 0) {
            PutText(out, text);
        }
        return r;
    }
    default:
        return HVK_RAISE_CODE(DISKIO_E_UNKNOWN_TYPE);
    }
}

}  // namespace hvkdiskio
