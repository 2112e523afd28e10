/*
 * Sets up a message centre that does not listen and sends requests over its one connection.
 * Connect fills in m_connection, which RemoteDisk and Token both send on, so it has to succeed
 * before either is called.
 */
#include "RemoteDiskPeer.h"

#include "KstString.h"
#include "hvktest/TempFolder.h"

namespace rde2e {

Peer::Peer(hvkmc::CenterRole role, const std::string& sourceAddress, const std::string& dataFolder)
{
    std::string folder = dataFolder;
    if (folder.empty()) {
        m_ownFolder = hvktest::MakeTempFolder("hvk-rd-peer-");
        folder = m_ownFolder;
    }
    m_centre = new hvkmc::MsgCenter();
    hvkmc::CenterSettings s;
    s.role = role;
    s.listen = false;
    s.listenAddress = sourceAddress;
    s.sourceAddress = sourceAddress;
    s.dataFolder = folder;
    // An empty folder here means the temporary one could not be made; the centre is then not
    // initialised and Ready() is false.
    m_ready = !folder.empty() && m_centre->InitWithSettings(s) == 0;
}

Peer::~Peer()
{
    // The centre was given this folder for its data, so it is stopped and released before the
    // folder goes.
    m_centre->Stop();
    m_centre->Release();
    if (!m_ownFolder.empty()) {
        hvktest::RemoveFolder(m_ownFolder);
    }
}

RESULT64 Peer::Connect(const std::string& address, uint16_t port)
{
    NETHOSTID peer{};
    const std::u16string wide = Utf8ToUtf16(address);
    return m_centre->Connect(wide.c_str(), port, &peer, &m_connection);
}

RESULT64 Peer::RemoteDisk(uint32_t type, const JsonValue& request, JsonValue& reply)
{
    const std::u16string text = JsonDump(request);
    std::vector<char16_t> room(32768, 0);
    uint32_t bytes = static_cast<uint32_t>(room.size() * 2);
    const RESULT64 r = m_centre->SendSyncMsgTo(103, type, m_connection, text.data(),
                                               static_cast<uint32_t>(text.size() * 2), room.data(), &bytes, 60);
    reply = nullptr;
    // The buffer starts zeroed, so a first unit still 0 means no reply text arrived, and reply
    // stays null.
    if (room[0] != 0) {
        JsonParseBytes(reply, room.data(), bytes);
    }
    return r;
}

RESULT64 Peer::Token(const std::vector<uint8_t>& request, uint32_t type, int32_t& answer)
{
    answer = kUntouched;
    uint32_t bytes = 4;
    return m_centre->SendSyncMsgTo(50, type, m_connection, request.data(), static_cast<uint32_t>(request.size()),
                                   &answer, &bytes, 30);
}

}  // namespace rde2e
