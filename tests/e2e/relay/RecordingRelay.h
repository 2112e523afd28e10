// A plain TCP relay on loopback that keeps a copy of every byte it forwards: it listens on
// one address and port, and for each connection it accepts opens one to the target (from a
// chosen source address), then copies bytes both ways until either side closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace relaye2e {

struct RelayState;

class RecordingRelay {
public:
    RecordingRelay();
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    // Listens on listenAddress:listenPort; every accepted connection is forwarded to
    // targetAddress:targetPort from sourceAddress (port chosen by the system). False with a
    // reason when it cannot listen.
    bool Start(const std::string& listenAddress, uint16_t listenPort, const std::string& targetAddress,
               uint16_t targetPort, const std::string& sourceAddress, std::string& why);
    // Closes the listener and every connection; waits for the relay's thread.
    void Stop();

    // Every byte forwarded so far, both directions.
    std::string Recorded() const;
    // The number of connections accepted so far.
    int Connections() const;

private:
    std::shared_ptr<RelayState> m_state;
};

}  // namespace relaye2e
