// Every route of every module hvk-service hosts, taken from the modules' own tables: the
// host server's route table, the task and log services' call tables, and the message types
// the other modules' headers enumerate. The modules themselves come from the service's own
// list (Hosts/service/ServiceModules.inc), so that a module or a route added later is sent
// by every row that walks the routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace budget_e2e {

// Who a module's route is for, as far as the test can tell it from the module's table.
enum class RouteGate {
    Console,   // a logged-in console
    Computer,  // a managed computer's own link
    Open,      // any peer (the host server's login, logout and hello-time calls)
    Unknown,   // the module checks its caller inside; the table does not say
};

struct ServiceRoute {
    uint32_t module = 0;
    uint32_t type = 0;
    RouteGate gate = RouteGate::Unknown;
    std::string name;  // for messages: "module 99 CreateTask", "module 5 type 12"
    // The request's payload of about bytes (at least the route's smallest form): a JSON
    // text for the JSON routes, a call packet naming the function for the call-table ones.
    std::function<std::string(size_t bytes)> payload;
};

// An empty JSON object as UTF-16LE, padded with blanks to about bytes (even).
std::string JsonRequest(size_t bytes);

// One module the service binds: its file, factory and module id (0: it serves no calls).
struct HostedModule {
    std::string file;
    std::string factory;
    uint32_t id = 0;
    bool database = false;
};

// The modules hvk-service binds, from its own list.
std::vector<HostedModule> ServiceModules();

// The routes of module id, from that module's table; known: false when the test has no
// table for the module (then the list is empty).
std::vector<ServiceRoute> RoutesOfModule(uint32_t id, bool* known = nullptr);

// The routes of every module the service hosts, in the list's order.
std::vector<ServiceRoute> EveryServiceRoute();

}  // namespace budget_e2e
