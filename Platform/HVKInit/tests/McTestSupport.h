// Shared helpers of the message-centre tests: spawned peers and an in-process centre.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "MsgCenter.h"
#include "PeerProcess.h"

namespace hvkmc_test {

struct Peer {
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<PeerProcess> process;
    unsigned short port = 0;
    std::string name;
};

// Starts mc_test_peer with the role, listening on address:0 (server and agent) and, for an
// agent, connecting out from its own address.
inline Peer StartPeer(const std::string& role, const std::string& address = "127.0.0.1",
                      const std::map<std::string, std::string>& extra = {})
{
    Peer p;
    p.folder = std::make_unique<TempFolder>();
    std::map<std::string, std::string> env = {
        {"HVK_MC_ROLE", role},
        {"HVK_MC_LISTEN_ADDRESS", address},
        {"HVK_MC_LISTEN_PORT", "0"},
        {"HVK_MC_DATA_FOLDER", p.folder->Path()},
        {"HVK_COMMON_APPDATA", p.folder->Path()},
    };
    for (auto& kv : extra) {
        env[kv.first] = kv.second;
    }
    p.process = std::make_unique<PeerProcess>("mc_test_peer", std::vector<std::string>{}, env);
    std::string ready = p.process->WaitFor("READY ");
    if (!ready.empty()) {
        size_t sp = ready.find(' ', 6);
        p.port = static_cast<unsigned short>(std::stoi(ready.substr(6, sp - 6)));
        p.name = ready.substr(sp + 1);
    }
    return p;
}

// Splits a reply line into words.
inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t sp = line.find(' ', at);
        if (sp == std::string::npos) sp = line.size();
        if (sp > at) out.push_back(line.substr(at, sp - at));
        at = sp + 1;
    }
    return out;
}

inline RESULT64 CodeOf(const std::string& word) { return std::stoull(word, nullptr, 16); }

// A centre inside the test process, with its own data folder (and so its own id and key),
// or with the folder given (centres that share one share their id and key: "local").
struct LocalCentre {
    TempFolder folder;
    hvkmc::MsgCenter* centre = nullptr;

    // tweak: changes to the settings (limits of a test).
    explicit LocalCentre(hvkmc::CenterRole role = hvkmc::CenterRole::Console, bool listen = false,
                         const std::string& address = "127.0.0.1", const std::string& sharedFolder = std::string(),
                         const std::function<void(hvkmc::CenterSettings&)>& tweak = {})
    {
        centre = new hvkmc::MsgCenter();
        hvkmc::CenterSettings s;
        s.role = role;
        s.listen = listen;
        s.listenAddress = address;
        s.listenPort = 0;
        s.dataFolder = sharedFolder.empty() ? folder.Path() : sharedFolder;
        if (listen) {
            s.sourceAddress = address;
        }
        if (tweak) {
            tweak(s);
        }
        init = centre->InitWithSettings(s);
    }
    ~LocalCentre()
    {
        centre->Stop();
        centre->Release();
    }
    RESULT64 init = 0;

    std::string Fingerprint() const
    {
        char fp[kFingerprintChars] = {};
        centre->GetLocalFingerprint(fp);
        return fp;
    }
};

inline NETHOSTID PeerId(const std::string& name)
{
    NETHOSTID id;
    std::memset(&id, 0, sizeof id);
    for (size_t i = 0; i < name.size() && i < 39; ++i) {
        id.id[i] = static_cast<char16_t>(name[i]);
    }
    return id;
}

}  // namespace hvkmc_test
