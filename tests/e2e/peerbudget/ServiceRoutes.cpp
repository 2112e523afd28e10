/*
 * Builds the list of routes the flooding peers draw from, each with its module, type, gate, name
 * and a function that makes a payload of a wanted size. EveryServiceRoute walks the hosted
 * modules, and RoutesOfModule picks for each id how its routes are found: a route table, a range
 * of types or the names in a call table. Payloads are made only when a sender calls the route's
 * function.
 */
#include "ServiceRoutes.h"

#include <string>

#include "FileWire.h"
#include "NodeMsg.h"
#include "TokenRequest.h"
#include "VerfyDeploy.h"
#include "cmd/CmdRequest.h"
#include "cmd/LogCallTable.h"
#include "cmd/TaskCallTable.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IHVKLog.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IUIDeployMgr.h"
#include "interfaces/IUIRemoteDiskMgr.h"
#include "server/ServerNodeMgr.h"

namespace budget_e2e {

namespace {

// A call packet naming function with no parameters of its own (the dispatcher finds the
// function, then refuses what is missing), padded with a record to about bytes.
std::string CallPacket(const std::u16string& function, size_t bytes)
{
    CCmdRequest request(function.c_str());
    std::string pad;
    // The first 1024 bytes are left to the packet itself: 4096 gives a record of 3072 zero bytes,
    // while 1024 or less gives no record at all.
    if (bytes > 1024) {
        pad.assign(bytes - 1024, '\0');
        request.AddParam(u"pPadding", CMD_TYPE_RECORD, static_cast<uint32_t>(pad.size()), pad.data(), CMD_FLAG_IN);
    }
    const uint8_t* packet = request.SealRequest();
    // The packet is copied into the string before request goes out of scope; when sealing yields
    // null, plain JSON keeps the route usable.
    return packet ? std::string(reinterpret_cast<const char*>(packet), request.GetLength()) : JsonRequest(bytes);
}

std::string Named(uint32_t module, uint32_t type)
{
    return "module " + std::to_string(module) + " type " + std::to_string(type);
}

void AddJson(std::vector<ServiceRoute>& out, uint32_t module, uint32_t type, RouteGate gate)
{
    out.push_back({module, type, gate, Named(module, type), JsonRequest});
}

// The types first..last of a module whose dispatcher switches over its header's enumeration,
// and the one after the last (what the module answers for a type it does not serve).
void AddTypes(std::vector<ServiceRoute>& out, uint32_t module, uint32_t first, uint32_t last, RouteGate gate)
{
    // With first 3 and last 5 this adds 3, 4, 5 and 6. last must be below the largest uint32_t, or
    // last + 1 wraps to 0.
    for (uint32_t type = first; type <= last + 1; ++type) {
        AddJson(out, module, type, gate);
    }
}

// The functions of a call table, bound to the module's interface (only the names are used).
template <class Interface, class Build>
void AddCalls(std::vector<ServiceRoute>& out, uint32_t module, RouteGate gate, Build build)
{
    CCmdCallTable<Interface> table;
    build(table);
    for (size_t i = 0; i < table.Size(); ++i) {
        // A copy, since the payload function outlives the local table.
        const std::u16string name = table.At(i).name;
        std::string ascii(name.begin(), name.end());
        // Every call of a module shares type 0; the function name inside the packet tells them
        // apart.
        out.push_back({module, 0, gate, "module " + std::to_string(module) + " " + ascii,
                       [name](size_t bytes) { return CallPacket(name, bytes); }});
    }
}

RouteGate GateOf(CServerNodeMgr::Gate gate)
{
    switch (gate) {
    case CServerNodeMgr::Gate::Console: return RouteGate::Console;
    case CServerNodeMgr::Gate::Agent: return RouteGate::Computer;
    case CServerNodeMgr::Gate::Open: return RouteGate::Open;
    }
    // A gate outside the three cases counts as Unknown, which RoutesFor gives to pinned computers
    // and logged-in consoles alike.
    return RouteGate::Unknown;
}

}  // namespace

// The text is UTF-16, two bytes a unit, padded with spaces between the braces so it stays valid
// JSON: 1024 bytes means 512 units, 510 of them spaces. An odd size rounds down, and anything
// below 6 gives the bare 4-byte object.
std::string JsonRequest(size_t bytes)
{
    std::u16string text = u"{}";
    if (bytes / 2 > text.size()) {
        text.insert(1, bytes / 2 - text.size(), u' ');
    }
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::vector<HostedModule> ServiceModules()
{
    std::vector<HostedModule> modules;
// Each entry of the included list expands to one push_back, so the macro must be defined before
// the include.
#define HVK_SERVICE_HOSTS(module, factory, arg, use, id) \
    modules.push_back({#module ".dll", factory, id, std::string(#use) == "Database"});
#include "ServiceModules.inc"
#undef HVK_SERVICE_HOSTS
    return modules;
}

std::vector<ServiceRoute> RoutesOfModule(uint32_t id, bool* known)
{
    std::vector<ServiceRoute> out;
    bool found = true;
    switch (id) {
    case NODE_MODULE_ID:
        for (const CServerNodeMgr::RouteFacts& route : CServerNodeMgr::Routes()) {
            AddJson(out, NODE_MODULE_ID, route.type, GateOf(route.gate));
        }
        break;
    case VERIFY_MODULE_ID:
        AddJson(out, VERIFY_MODULE_ID, VERIFY_MSG_SHARE, RouteGate::Console);
        break;
    case HVK_LOG_MODULE_ID:
        AddCalls<IHVKLog>(out, HVK_LOG_MODULE_ID, RouteGate::Console,
                          [](CCmdCallTable<IHVKLog>& t) { BuildLogCallTable(t); });
        break;
    case HVK_TASK_MODULE_ID:
        AddCalls<IHVKTask>(out, HVK_TASK_MODULE_ID, RouteGate::Unknown,
                           [](CCmdCallTable<IHVKTask>& t) { BuildTaskCallTable(t); });
        break;
    case SETUP_MODULE:
        AddTypes(out, SETUP_MODULE, GET_SETUP_OPTION, SETUP_PROGRESS, RouteGate::Console);
        break;
    case nettoken::TOKEN_MODULE:
        AddTypes(out, nettoken::TOKEN_MODULE, nettoken::TOKEN_CMD_GET, nettoken::TOKEN_CMD_CLOSE, RouteGate::Computer);
        break;
    case REMOTEDISK_MODULE:
        AddTypes(out, REMOTEDISK_MODULE, REMOTEDISK_FIND_FIRST, REMOTEDISK_GET_DISK_COUNT, RouteGate::Console);
        break;
    case FIO_MODULE:
        AddTypes(out, FIO_MODULE, hvkdiskio::FIO_MSG_OPEN, hvkdiskio::FIO_MSG_STAGING_FOLDER, RouteGate::Console);
        break;
    default:
        found = false;
        break;
    }
    // Tells an id without a case from a module that merely has no routes; both return an empty
    // list.
    if (known) {
        *known = found;
    }
    return out;
}

std::vector<ServiceRoute> EveryServiceRoute()
{
    std::vector<ServiceRoute> all;
    for (const HostedModule& module : ServiceModules()) {
        // Database modules add no routes, so no peer is given one to send to.
        if (module.database) {
            continue;
        }
        for (ServiceRoute& route : RoutesOfModule(module.id)) {
            all.push_back(std::move(route));
        }
    }
    return all;
}

}  // namespace budget_e2e
