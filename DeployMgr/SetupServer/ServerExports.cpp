// "GetSetupServerImp": the one server object of the process, initialised with the centre.
#include <mutex>
#include <new>

#include "SetupServer.h"

namespace {

std::mutex g_serverLock;
CSetupServer* g_server = nullptr;

// The process's server object forgets itself when it goes, so that a later call makes a
// new one.
class CProcessSetupServer : public CSetupServer {
public:
    ~CProcessSetupServer() override
    {
        {
            std::lock_guard<std::mutex> guard(g_serverLock);
            if (g_server == this) {
                g_server = nullptr;
            }
        }
        // The scheduler and installation threads call into this object: they end first.
        UnInit();
        Stop();
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetSetupServerImp(IMsgCenterImp* msgCenter)
{
    try {
        CSetupServer* server = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_serverLock);
            if (g_server) {
                g_server->AddRef();
            } else {
                g_server = new CProcessSetupServer();
            }
            server = g_server;
        }
        if (ResultKind(server->Init(msgCenter)) != 0) {
            server->Release();
            return nullptr;
        }
        return static_cast<void*>(static_cast<IFuncLocalImp*>(server));
    } catch (...) {
        return nullptr;
    }
}
