// The peer name of every connection of the centre, as its connect call-back announced it.
// A connection opened before the call-back was registered has no name here.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "interfaces/IMsgCenter.h"

namespace nettoken {

class CConnectionNames : public INetHostStateCallBack {
public:
    void OnConnect(NETHOSTCONN conn) override;
    void OnDisconnect(NETHOSTCONN conn) override;
    // False when the connection was not announced (or is gone).
    bool NameOf(uint64_t connection, std::u16string& name);

private:
    std::mutex m_lock;
    std::map<uint64_t, std::u16string> m_names;
};

}  // namespace nettoken
