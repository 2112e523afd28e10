// "GetSetupUIImp": the one console object of the process, initialised with the centre.
#include <mutex>

#include "SetupUI.h"

namespace {

std::mutex g_uiLock;
CSetupUI* g_ui = nullptr;

// The process's object forgets itself at its last release, so that a later call makes a
// new one.
class CProcessSetupUI : public CSetupUI {
public:
    void OnFinalRelease() override
    {
        std::lock_guard<std::mutex> guard(g_uiLock);
        if (g_ui == this) {
            g_ui = nullptr;
        }
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetSetupUIImp(IMsgCenterImp* centre)
{
    try {
        CSetupUI* ui = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_uiLock);
            if (g_ui) {
                g_ui->AddRef();
            } else {
                g_ui = new CProcessSetupUI();
            }
            ui = g_ui;
        }
        if (ResultKind(ui->Init(centre)) != 0) {
            ui->Release();
            return nullptr;
        }
        return static_cast<void*>(static_cast<IUIDeployMgr*>(ui));
    } catch (...) {
        return nullptr;
    }
}
