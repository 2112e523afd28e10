/*
 * Hands out the remote disk module with a reference for the caller; a module set by a test goes
 * before the shared object's, and g_lock guards that choice.
 */
#include "RemoteDiskAccess.h"

#include <mutex>

#include "UIPublic.h"

namespace {

std::mutex g_lock;
IUIRemoteDiskMgr* g_testMgr = nullptr;

}  // namespace

IUIRemoteDiskMgr* TakeRemoteDiskMgr()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_testMgr) {
            g_testMgr->AddRef();
            return g_testMgr;
        }
    }
    CUIPublic* shell = CUIPublic::GetInstance();
    IUIRemoteDiskMgr* mgr = shell->GetRemoteDiskMgr();
    shell->Release();
    return mgr;
}

void SetRemoteDiskMgrForTests(IUIRemoteDiskMgr* mgr)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Referenced before the old one is released, so setting the same module again cannot drop its
    // last reference.
    if (mgr) {
        mgr->AddRef();
    }
    if (g_testMgr) {
        g_testMgr->Release();
    }
    g_testMgr = mgr;
}
