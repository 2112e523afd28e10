/*
 * Answers the tree's requests for child nodes by calling the remote disk module and emitting a
 * node for each thing found. OnGetData chooses by id: the root gives the computer node, the
 * computer node its drives, another known node a folder listing. An answer opens with the marker
 * (-2, 0) and closes with (-1, 0), or with (0, -1) after a stop; a failed drive listing closes
 * with its code instead. The worker and CloseFind share the stop flags and the table of open
 * listings, and whichever of them takes a listing out of that table sends its find-close.
 */
#include "FileTreeSource.h"

#include <QMutexLocker>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "DiskQueryState.h"
#include "RemoteDiskAccess.h"
#include "SourceCodecs.h"
#include "SourceCodes.h"
#include "UIPublic.h"
#include "facelib/QFAnimation.h"

namespace {

constexpr int kPageEntries = 100;
// Bytes and UTF-16 units of one label block: 256 bytes are 128 units. The two must change
// together, because AddPartitions copies the whole block into a unit array sized by the second.
constexpr int kLabelBytes = 256;
constexpr int kLabelUnits = 128;

// Only a kind other than 0 is a failure, so a code such as FILESOURCE_S_LISTING_CUT, which is not
// zero but has kind 0, passes as success.
bool Fails(RESULT64 code) { return (code & KIND_MASK) != 0; }

uint32_t ReadU32(IJBuilder* doc, const char16_t* key)
{
    uint32_t value = 0;
    if (doc) {
        JsonGetUInt((*doc)[key], value);
    }
    return value;
}

// "C:" before "D:", and a folder before anything else.
bool QNodeLess(const QNode& a, const QNode& b)
{
    const bool aFolder = a.kind == QNODE_FOLDER;
    const bool bFolder = b.kind == QNODE_FOLDER;
    if (aFolder != bFolder) {
        return aFolder;
    }
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
}

// Clears the caller's pointer as well, so a second call does nothing and the paging loop in
// ListFolder can tell a fresh reply from one already used.
void ReleaseReply(IJBuilder*& reply)
{
    if (reply) {
        reply->Release();
        reply = nullptr;
    }
}

QIcon SysIcon(CQFBrowserIconProc* icons, int type)
{
    const QString file = icons ? icons->GetSysPixBufFileName(type) : QString();
    return file.isEmpty() ? QIcon() : QIcon(file);
}

}  // namespace

// Takes one reference to the remote module and one to the shared object; the destructor gives the
// latter back. The host id is copied as UTF-16 text once, since every request carries it.
CFileTreeSource::CFileTreeSource(const QString& hostId, const QString& hostName, bool prepare)
    : m_hostId(hostId),
      m_hostName(hostName),
      m_hostIdText(reinterpret_cast<const char16_t*>(hostId.utf16()), static_cast<size_t>(hostId.size())),
      m_remote(TakeRemoteDiskMgr()),
      m_prepare(prepare),
      m_shell(CUIPublic::GetInstance())
{
    // The pictures are drawn here, on the GUI thread; the worker only copies them.
    CQFBrowserIconProc* icons = m_shell->GetIconProc();
    m_computerIcon = SysIcon(icons, CQFBrowserIconProc::ICON_COMPUTER);
    m_driveIcon = SysIcon(icons, CQFBrowserIconProc::ICON_DRIVE);
    m_folderIcon = SysIcon(icons, CQFBrowserIconProc::ICON_FOLDER);
    m_fileIcon = SysIcon(icons, CQFBrowserIconProc::ICON_FILE);
}

CFileTreeSource::~CFileTreeSource() { m_shell->Release(); }

// The destructor is private, so this is how an owner ends the source; the pointer is dead
// afterwards.
void CFileTreeSource::Release() { delete this; }

// An id that was never recorded reads as false, so a request counts as running until CloseFind
// says otherwise.
bool CFileTreeSource::Stopped(qlonglong id) const { return m_stopFlags.value(id); }

void CFileTreeSource::Emit(QNode* node, int first, int second, NodeIndex index, qlonglong id)
{
    emit DoAddItem(node, first, second, index, id);
}

// Clears the document first, so that a builder used for several calls in a row does not carry
// fields such as "DiskCount" into the next request.
void CFileTreeSource::NewRequest(IJBuilder& request) const
{
    JsonSetNull(request.Root());
    JsonSetString(request[u"HostId"], m_hostIdText);
}

// With stop false this only resets the flag, before a request starts or after its stop has been
// answered. With stop true the flag is set first, then the disk wait is woken and an open listing
// closed.
bool CFileTreeSource::CloseFind(qlonglong id, bool stop)
{
    m_stopFlags.insert(id, stop);
    if (!stop) {
        return true;
    }
    {
        // The empty lock closes a gap: a waiter holds this mutex from its check of the flag until
        // it sleeps, so the notify cannot fall between the two and be lost.
        std::lock_guard<std::mutex> hold(m_wakeLock);
    }
    m_wake.notify_all();
    // Whoever takes the open listing first sends its one find-close.
    QMutexLocker hold(&m_sourceLock);
    bool open = false;
    // Taking is one locked step, so only one side sees open as true. m_sourceLock stays held while
    // the close is sent, which makes a worker at the end of ListFolder wait for it.
    const Listing listing = m_listings.take(id, &open);
    if (open) {
        SendFindClose(listing.handle, listing.path);
    }
    return true;
}

// The outcome of the call is dropped, but a reply must still be released.
void CFileTreeSource::SendFindClose(qint64 handle, const QString& path)
{
    if (!m_remote) {
        return;
    }
    IJBuilder request;
    NewRequest(request);
    JsonSetInt64(request[u"Handle"], handle);
    JsonSetString(request[u"Path"], reinterpret_cast<const char16_t*>(path.utf16()));
    IJBuilder* reply = nullptr;
    m_remote->FindClose(&request, &reply);
    ReleaseReply(reply);
}

void CFileTreeSource::OnGetData(qlonglong id, NodeIndex index, int* result)
{
    if (!m_remote) {
        return;
    }
    // Clears a stop left over from an earlier request with the same id; without it the new listing
    // would end at its first check.
    CloseFind(id, false);
    if (id == kFileSourceRootId) {
        AddComputerNode(id, index);
        return;
    }
    // The lower 32 bits of the request id are the node id that NextId gave: 0x700000005 asks for
    // the children of node 5. An unknown node gets no markers, and *result stays untouched.
    const int nodeId = static_cast<int>(static_cast<quint32>(id));
    if (!m_nodes.contains(nodeId)) {
        return;
    }
    const QNode node = m_nodes.value(nodeId);
    if (node.kind == QNODE_COMPUTER) {
        emit Sig_ShowBaffleWidget(true);
        LoadDisks(id, index, result);
        emit Sig_ShowBaffleWidget(false);
        return;
    }
    // A folder's name is only its last part, "Users", while the path entry holds "C:\Users"; the
    // name serves only for a node without that entry.
    QString path = node.name;
    if (!node.data.isEmpty() && node.data.contains(kQNodePathKey)) {
        path = node.data.value(kQNodePathKey).toString();
    }
    LoadFolder(id, path, index, result);
}

void CFileTreeSource::AddComputerNode(qlonglong id, NodeIndex index)
{
    Emit(nullptr, -2, 0, index);
    QNode node;
    node.name = m_hostId;
    node.displayText = m_hostName;
    node.kind = QNODE_COMPUTER;
    node.id = NextId();
    node.top = 1;
    node.icon = m_computerIcon;
    // Stored before it is emitted, so that a request for its children already finds the node.
    // AddPartitions and AddFindPage keep the same order.
    m_nodes.insert(node.id, node);
    Emit(&node, 0, 0, index);
    if (Stopped(id)) {
        Emit(nullptr, 0, -1, index);
        // The stop has been answered, so the flag goes back to false for the next request with
        // this id.
        CloseFind(id, false);
    } else {
        Emit(nullptr, -1, 0, index);
    }
}

void CFileTreeSource::LoadDisks(qlonglong id, NodeIndex index, int* result)
{
    Emit(nullptr, -2, 0, index);
    std::vector<QNode> drives;
    const RESULT64 code = ListDisks(id, index, drives);
    // The tree's result is an int, so the lower 32 bits of the 64-bit code are handed on.
    const int low = static_cast<int>(static_cast<uint32_t>(code));
    if (result) {
        *result = low;
    }
    if (Stopped(id)) {
        Emit(nullptr, 0, -1, index);
        CloseFind(id, false);
    } else if (low != 0) {
        // A failure takes the place of the closing marker: the code itself is the first number,
        // and the request id goes with it.
        Emit(nullptr, low, -1, index, id);
    } else {
        Emit(nullptr, -1, 0, index);
    }
}

// Works in stages: wait for the picker's query, refresh if needed, ask for the disk count, the
// disks and each disk's partitions, then sort and emit. A stop returns 0, so the caller must test
// Stopped before it reads 0 as a complete list.
RESULT64 CFileTreeSource::ListDisks(qlonglong id, NodeIndex index, std::vector<QNode>& drives)
{
    // The disk picker prepares the computer's disk list; without the prepare flag the
    // listing waits for its query (in steps of 250 ms), as long as it is not stopped and
    // at most its bound.
    if (!m_prepare) {
        // The deadline is fixed once on the steady clock, so neither the repeated waits nor a
        // change of the system time can stretch it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitBoundMs);
        while (DiskQueryState().load() == DISKQUERY_PENDING) {
            if (Stopped(id)) {
                return 0;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return FILESOURCE_E_DISK_WAIT;
            }
            std::unique_lock<std::mutex> hold(m_wakeLock);
            // m_wake is notified only for a stop, so the query state has to be polled. The last
            // step is shortened: with 100 ms left the wait is 100 ms, not 250.
            m_wake.wait_for(hold, std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(250),
                                                                                 until - now),
                            [&] { return Stopped(id); });
        }
    }
    IJBuilder request;
    IJBuilder* reply = nullptr;
    // A finished query means that the disk list is already prepared. The refresh runs when this
    // source prepares the list itself, or when the query ended in another state.
    if (m_prepare || DiskQueryState().load() != DISKQUERY_DONE) {
        NewRequest(request);
        const RESULT64 r = m_remote->RefreshDisks(&request, &reply);
        ReleaseReply(reply);
        if (Fails(r)) {
            return r;
        }
    }
    NewRequest(request);
    RESULT64 r = m_remote->GetDiskCount(&request, &reply);
    if (Fails(r)) {
        ReleaseReply(reply);
        return r;
    }
    const uint32_t diskCount = ReadU32(reply, u"DisksNum");
    ReleaseReply(reply);

    NewRequest(request);
    JsonSetUInt(request[u"DiskCount"], diskCount);
    JsonSetBool(request[u"GetSnapshotStatus"], true);
    IJBuilder* disks = nullptr;
    r = m_remote->GetDisks(&request, &disks);
    if (Fails(r)) {
        ReleaseReply(disks);
        return r;
    }
    const uint32_t count = disks ? JsonSize((*disks)[u"KV_DISKINFO"]) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The partitions are asked for by the disk's own number, not by its position in the reply,
        // because the two can differ.
        int32_t diskNo = 0;
        JsonGetInt((*disks)[u"KV_DISKINFO"][static_cast<int>(i)][u"DiskNo"], diskNo);
        NewRequest(request);
        JsonSetInt(request[u"DiskIndex"], diskNo);
        JsonSetUInt(request[u"PartitionNum"], 100);
        JsonSetBool(request[u"GetSnapshotStatus"], true);
        IJBuilder* partitions = nullptr;
        const RESULT64 p = m_remote->GetPartitions(&request, &partitions);
        // The reply is read before the call's code is tested, so partitions delivered along with a
        // failure still count.
        if (partitions) {
            AddPartitions(id, partitions, drives);
            ReleaseReply(partitions);
        }
        // A failing disk ends the walk: the drives found so far are the answer.
        if (Fails(p)) {
            break;
        }
    }
    ReleaseReply(disks);

    if (Stopped(id)) {
        return 0;
    }
    // Sorted only after the last disk, since letters can be spread over disks: C: and E: on one
    // and D: on another come out as C:, D:, E:.
    std::sort(drives.begin(), drives.end(), QNodeLess);
    for (QNode& drive : drives) {
        if (Stopped(id)) {
            break;
        }
        Emit(&drive, 0, 0, index);
    }
    return 0;
}

void CFileTreeSource::AddPartitions(qlonglong id, IJBuilder* reply, std::vector<QNode>& drives)
{
    const uint32_t count = JsonSize((*reply)[u"KV_PARTITIONINFO"]);
    for (uint32_t k = 0; k < count; ++k) {
        if (Stopped(id)) {
            return;
        }
        const CJsonRef element = (*reply)[u"KV_PARTITIONINFO"][static_cast<int>(k)];
        uint32_t driver = 0;
        JsonGetUInt(element[u"Driver"], driver);
        // The low byte is the drive letter's character code, 0x43 for "C". A partition with 0 has
        // no letter, hence no path to open, and is skipped.
        driver &= 0xff;
        if (driver == 0) {
            continue;
        }
        uint8_t block[kLabelBytes] = {};
        uint32_t size = sizeof(block);
        QString label;
        // A label that is not a string or decodes to more than 256 bytes leaves the text empty,
        // and the drive then shows as "(C:)".
        if (JsonGetBase64Bytes(element[u"Label"], block, &size)) {
            char16_t units[kLabelUnits + 1] = {};
            // The target has one unit more than the block fills, so the text ends with a zero even
            // when all 128 units are used.
            std::memcpy(units, block, sizeof(block));
            label = QString::fromUtf16(units);
        }
        uint64_t total = 0;
        uint64_t used = 0;
        uint32_t sectorSize = 0;
        JsonGetInt64(element[u"TotalSecs"], total);
        JsonGetInt64(element[u"UsedSecs"], used);
        JsonGetUInt(element[u"SectorSize"], sectorSize);

        const QChar letter(static_cast<ushort>(driver));
        QNode node;
        node.name = QString(letter) + QLatin1Char(':');
        // Both values are put in by a single call, so a label that itself contains "%2" is kept as
        // it is. "Data" and C give "Data(C:)".
        node.displayText = QStringLiteral("%1(%2:)").arg(label, letter);
        node.typeText = tr("Volume");
        node.kind = QNODE_DRIVE;
        node.id = NextId();
        // Sector counts become bytes in 64-bit arithmetic: 2097152 sectors of 512 bytes are
        // 1073741824 bytes, or 1 GB.
        node.size = static_cast<qint64>(total * sectorSize);
        node.free = static_cast<qint64>((total - used) * sectorSize);
        node.data[kQNodePathKey] = node.name;
        node.icon = m_driveIcon;
        m_nodes.insert(node.id, node);
        drives.push_back(node);
    }
}

void CFileTreeSource::LoadFolder(qlonglong id, const QString& path, NodeIndex index, int* result)
{
    Emit(nullptr, -2, 0, index);
    // The code is written to *result before the closing marker is emitted, so it is in place when
    // the tree learns that the listing has ended.
    const RESULT64 code = ListFolder(id, path, index);
    if (result) {
        *result = static_cast<int>(static_cast<uint32_t>(code));
    }
    if (Stopped(id)) {
        Emit(nullptr, 0, -1, index);
        CloseFind(id, false);
    } else {
        // Also after a failed listing: the failure reaches the tree through *result.
        Emit(nullptr, -1, 0, index);
    }
}

// Opens the listing with FindFirst and fetches further pages with FindNext under the returned
// handle, until the end code, a failure, a stop or the entry limit. A path of 259 characters is
// still sent; one of 260 is refused before anything is opened.
RESULT64 CFileTreeSource::ListFolder(qlonglong id, const QString& path, NodeIndex index)
{
    if (path.size() > kMaxPath) {
        return FILESOURCE_E_PATH_TOO_LONG;
    }
    const char16_t* pathText = reinterpret_cast<const char16_t*>(path.utf16());
    IJBuilder request;
    NewRequest(request);
    JsonSetString(request[u"Path"], pathText);
    JsonSetString(request[u"Filter"], u"*.*");
    JsonSetInt(request[u"FindNum"], kPageEntries);
    IJBuilder* reply = nullptr;
    // Success is judged by "ErrorCode" inside the reply, not by the return value. No reply leaves
    // code and handle at 0, so the loop is skipped.
    m_remote->FindFirst(&request, &reply);
    int32_t code = 0;
    if (reply) {
        JsonGetInt((*reply)[u"ErrorCode"], code);
    }
    qint64 handle = 0;
    bool cut = false;
    // The end code may already come with the first page when the folder is small, so the handle is
    // read in that case too.
    if ((code & KIND_MASK) == 0 || IsEndOfListing(code)) {
        handle = ReadU32(reply, u"Handle");
    }
    if (handle != 0) {
        // Registered before the first page is read, so that a stop from another thread can find
        // the handle and close it.
        m_listings.insert(id, Listing{handle, path});
        qint64 folders = 0;
        qint64 files = 0;
        for (;;) {
            if (Stopped(id)) {
                break;
            }
            // The page is added before the end code is looked at, because the last page can carry
            // entries together with that code.
            if (reply) {
                const bool end = AddFindPage(id, reply, path, index, folders, files, cut);
                ReleaseReply(reply);
                if (end) {
                    break;
                }
            }
            if (IsEndOfListing(code) || Stopped(id)) {
                break;
            }
            NewRequest(request);
            JsonSetString(request[u"Path"], pathText);
            JsonSetInt64(request[u"Handle"], handle);
            JsonSetInt(request[u"FindNum"], kPageEntries);
            m_remote->FindNext(&request, &reply);
            // Reset so that the code of the previous page cannot be taken for this one's.
            code = 0;
            if (!reply) {
                break;
            }
            JsonGetInt((*reply)[u"ErrorCode"], code);
            if (code != 0 && !IsEndOfListing(code)) {
                break;
            }
        }
    }
    ReleaseReply(reply);
    // One find-close per listing: from a stop request when that came first, else here.
    bool open = false;
    {
        QMutexLocker hold(&m_sourceLock);
        m_listings.take(id, &open);
    }
    // Without a handle nothing was registered, yet a find-close is sent, with handle 0. With a
    // handle it is sent only if CloseFind has not taken the listing already.
    if (handle == 0 || open) {
        SendFindClose(handle, path);
    }
    // Reaching the end is the normal outcome, so its code becomes 0 before the result is judged.
    if (IsEndOfListing(code)) {
        code = 0;
    }
    // A partial list must not pass for the whole folder.
    if (cut && (code & KIND_MASK) == 0) {
        return FILESOURCE_S_LISTING_CUT;
    }
    // Widened through a signed type to keep the sign; the lower 32 bits that LoadFolder passes on
    // are the code unchanged.
    return static_cast<RESULT64>(static_cast<int64_t>(code));
}

bool CFileTreeSource::AddFindPage(qlonglong id, IJBuilder* reply, const QString& path, NodeIndex index,
                                  qint64& folders, qint64& files, bool& cut)
{
    // The smaller of the stated count and the real array length: "FindNum" 100 with 40 elements
    // reads 40.
    const uint32_t count = std::min(ReadU32(reply, u"FindNum"), JsonSize((*reply)[u"KV_FIND_DATA"]));
    for (uint32_t i = 0; i < count; ++i) {
        if (Stopped(id)) {
            return true;
        }
        const CJsonRef entry = (*reply)[u"KV_FIND_DATA"][static_cast<int>(i)];
        uint32_t attributes = 0;
        uint64_t lastWrite = 0;
        uint32_t sizeLow = 0;
        uint32_t sizeHigh = 0;
        bool fullPath = true;
        std::u16string nameText;
        JsonGetUInt(entry[u"FileAttributes"], attributes);
        JsonGetInt64(entry[u"LastWriteTime"], lastWrite);
        JsonGetUInt(entry[u"FileSizeLow"], sizeLow);
        JsonGetUInt(entry[u"FileSizeHigh"], sizeHigh);
        JsonGetBool(entry[u"IsFullPath"], fullPath);
        JsonGetString(entry[u"FileName"], nameText);
        const QString name = QString::fromUtf16(nameText.data(), static_cast<int>(nameText.size()));
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        QString leaf = name;
        QString entryPath = name;
        // A full name is cut to its last part and joined to the path that was asked for, so below
        // "C:\Users" the name "C:\Users\a.txt" gives the leaf "a.txt" and keeps the tree's own
        // spelling of the folder.
        if (fullPath) {
            // This cut is the position of the last backslash and hides the out-parameter of the
            // same name inside this block.
            const int cut = name.lastIndexOf(QLatin1Char('\\'));
            if (cut >= 0) {
                leaf = name.mid(cut + 1);
            }
            entryPath = path + QLatin1Char('\\') + leaf;
        }
        QNode node;
        node.name = leaf;
        node.displayText = leaf;
        node.kind = (attributes & 0x10) != 0 ? QNODE_FOLDER : QNODE_FILE;
        node.id = NextId();
        const QDateTime modified = ToDateTime(lastWrite);
        if (modified.isValid()) {
            node.modified = modified;
        }
        node.data[kQNodePathKey] = entryPath;
        // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
        node.size = static_cast<qint64>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
        node.typeText = MakeTypeText(entryPath, node.kind);
        if (node.kind == QNODE_FOLDER) {
            // Folders and files are counted apart, across all pages of the listing. The 5001st
            // folder sets cut and is neither stored nor emitted; exactly 5000 are not a cut.
            if (++folders > kMaxEntries) {
                cut = true;
                return true;
            }
            node.icon = m_folderIcon;
        } else {
            if (++files > kMaxEntries) {
                cut = true;
                return true;
            }
            node.icon = m_fileIcon;
        }
        m_nodes.insert(node.id, node);
        Emit(&node, 0, 0, index);
    }
    return false;
}

// Asks the shared object for a file's type name by its extension, dot included: "C:\Docs\A.TXT" is
// looked up as ".txt". Only A to Z are lowered, which leaves multi-byte UTF-8 characters intact.
QString CFileTreeSource::MakeTypeText(const QString& path, int kind) const
{
    if (kind == QNODE_FOLDER) {
        return tr("Folder");
    }
    if (kind != QNODE_FILE) {
        return QString();
    }
    std::string utf8 = path.toUtf8().toStdString();
    const size_t dot = utf8.rfind('.');
    std::string extension = dot == std::string::npos ? utf8 : utf8.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string type = m_shell->GetFileTypeName(extension);
    return QString::fromUtf8(type.c_str());
}
