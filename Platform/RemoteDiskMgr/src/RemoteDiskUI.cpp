/*
 * Turns each console operation into one synchronous request and hands back the result code
 * together with the reply as a new document. The public methods differ only in the message type
 * they give to Call, which serializes the request, sends it with a growing reply buffer and parses
 * what came back. The code and the document are independent: a failed call can still deliver a
 * document, and a successful one can leave the reply null.
 */
#include "RemoteDiskUI.h"

#include <algorithm>
#include <vector>

#include "RemoteDiskCodes.h"
#include "RemoteDiskProtocol.h"

namespace remotedisk {

namespace {

// The reply as a new document, or null when no JSON object came back (a failed transport
// leaves the room as it was: zero).
IJBuilder* ParseReply(const std::vector<char16_t>& room, uint32_t bytes)
{
    // After a reply that did not fit, bytes is the needed length and may exceed the room. With
    // 100000 reported for a room of 65536 bytes, 32768 units are looked at.
    const uint32_t units = std::min<uint64_t>(bytes, room.size() * 2) / 2;
    if (units == 0 || room[0] == 0) {
        return nullptr;
    }
    auto* doc = new IJBuilder();
    if (!doc->Load(room.data(), units * 2) || !doc->Value().is_object()) {
        // No caller will receive this document, so its reference is dropped here.
        doc->Release();
        return nullptr;
    }
    return doc;
}

}  // namespace

CRemoteDiskUI::CRemoteDiskUI(IMsgCenterImp* centre) : m_centre(centre)
{
    if (m_centre) {
        m_centre->AddRef();
    }
}

CRemoteDiskUI::~CRemoteDiskUI()
{
    if (m_centre) {
        m_centre->Release();
    }
}

RESULT64 CRemoteDiskUI::Call(uint32_t type, IJBuilder* request, IJBuilder** reply)
{
    try {
        // Cleared before any check, so the early returns and a caught exception leave null rather
        // than a stale pointer.
        if (reply) {
            *reply = nullptr;
        }
        if (!m_centre) {
            return HVK_RAISE_CODE(REMOTEDISK_E_NOT_AVAILABLE);
        }
        if (!request) {
            return HVK_RAISE_CODE(UI_E_NO_REQUEST);
        }
        // The caller's document stays as it is: the text is made from a copy.
        CJBuilder text(*static_cast<CJBuilder*>(request));
        text.Serialize();
        const char16_t empty[] = u"{}";
        const char16_t* data = text.GetText() ? text.GetText() : empty;
        // sizeof counts the terminator too: three units, 6 bytes.
        const uint32_t bytes = text.GetText() ? static_cast<uint32_t>(text.GetByteSize()) : sizeof(empty);

        std::vector<char16_t> room;
        uint32_t capacity = kFirstReplyBytes;
        uint32_t got = 0;
        RESULT64 r = 0;
        for (;;) {
            // Zeroed again on each pass, because ParseReply takes a zero first unit to mean that
            // nothing was written.
            room.assign(capacity / 2, 0);
            got = capacity;
            r = m_centre->SendSyncMsg(REMOTEDISK_MODULE, type, nullptr, nullptr, data, bytes, room.data(), &got,
                                      ConsoleTimeout(type));
            // At the largest room the loop ends even if the reply still does not fit, and that
            // code goes to the caller.
            if (!IsKind(r, KIND_BUFFER_TOO_SMALL) || capacity >= kMaxReplyBytes) {
                break;
            }
            // The needed length when the answer says it, else twice the room.
            uint64_t next = std::max<uint64_t>(got > capacity ? got : 0, uint64_t(capacity) * 2);
            // Rounded up to an even count because the room is made of two-byte units: a needed
            // length of 200001 gives 200002. The room at least doubles until it meets the limit,
            // so going from 64 KiB to 32 MiB takes at most ten sends.
            next = std::min<uint64_t>((next + 1) & ~uint64_t(1), kMaxReplyBytes);
            capacity = static_cast<uint32_t>(next);
        }
        if (reply) {
            *reply = ParseReply(room, got);
        }
        return r;
    } catch (...) {
        return HVK_RAISE(KIND_FAILED);
    }
}

RESULT64 CRemoteDiskUI::FindFirst(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_FIND_FIRST, request, reply);
}

RESULT64 CRemoteDiskUI::FindNext(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_FIND_NEXT, request, reply);
}

RESULT64 CRemoteDiskUI::FindClose(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_FIND_CLOSE, request, reply);
}

RESULT64 CRemoteDiskUI::GetPartitionCount(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_GET_PARTITION_COUNT, request, reply);
}

RESULT64 CRemoteDiskUI::RefreshDisks(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_REFRESH_DISKS, request, reply);
}

RESULT64 CRemoteDiskUI::GetPartitions(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_GET_PARTITIONS, request, reply);
}

RESULT64 CRemoteDiskUI::GetDisks(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_GET_DISKS, request, reply);
}

RESULT64 CRemoteDiskUI::GetDiskCount(IJBuilder* request, IJBuilder** reply)
{
    return Call(REMOTEDISK_GET_DISK_COUNT, request, reply);
}

}  // namespace remotedisk
