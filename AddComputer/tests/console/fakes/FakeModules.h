// Stand-ins for the modules the console binds (initialisation, log proxy, network). Each
// stand-in hands out the object a test installed through its "FakeInstall" export (one
// reference added per hand-out), or null when none is installed. The argument is the
// exact interface pointer (INetBuilder*, IHVKLog*, INetAdapterMgr*) as void*. The
// initialisation module's trust interface (IMsgCenterTrust*) goes through its
// "FakeInstallTrust".
#pragma once

using FakeInstallProc = void (*)(void* object);
