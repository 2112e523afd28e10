// The remote disk module as the source pages reach it: the console's shared object's
// (CUIPublic::GetRemoteDiskMgr), or the one a test put in its place.
#pragma once

#include "interfaces/IUIRemoteDiskMgr.h"

// One reference for the caller, or null when no module is bound.
IUIRemoteDiskMgr* TakeRemoteDiskMgr();
// Tests: the module to hand out (held with a reference of its own); null goes back to the
// shared object's.
void SetRemoteDiskMgrForTests(IUIRemoteDiskMgr* mgr);
