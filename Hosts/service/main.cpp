// hvk-service: the console service. Reads "servercfg.txt" beside the program ([net] "PORT",
// default 4700: where the centre listens; "ClientPort" is read by the host-management
// module itself), starts the message centre as the server and hosts the service modules.
//
// The centre's own keys ([msgcenter] in the same file, or HVK_MC_* in the environment)
// still apply; the environment wins, so a test can start a service on any address, port
// and data folder: HVK_MC_LISTEN_ADDRESS, HVK_MC_LISTEN_PORT (0: any free port, written to
// <data folder>/listen-server.txt), HVK_MC_DATA_FOLDER, HVK_COMMON_APPDATA.
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "HostRuntime.h"

int main()
{
    // Blocks of 128 KiB and more (a group's packed list, a large answer, a burst's buffers) are
    // mapped apart and given back to the system when freed. By default the allocator raises
    // that size to the largest such block freed so far (up to 32 MiB), so that later blocks of
    // that size stay in its arenas after use, resident, where only a trim would give them back
    // (and a trim holds each arena, the io thread's too, for as long as it walks it).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    hvkhost::BlockStopSignals();
    // The service is the server whatever the environment says; its port comes from the
    // service's own file unless the environment names another.
    if (!hvkhost::PrepareCentreEnvironment("hvk-service", "servercfg.txt", u"PORT", 4700, "server")) {
        return 2;
    }

    hvkhost::HostOptions options;
    options.programName = "hvk-service";
    options.configFile = u"servercfg.txt";
    using hvkhost::FactoryArg;
    using hvkhost::ModuleUse;
#define HVK_SERVICE_HOSTS(module, factory, arg, use, id) {#module ".dll", factory, FactoryArg::arg, ModuleUse::use, id},
    options.modules = {
#include "ServiceModules.inc"
    };
#undef HVK_SERVICE_HOSTS
    return hvkhost::RunHost(options);
}
