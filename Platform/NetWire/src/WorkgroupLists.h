// Workgroups and their computers as this computer knows them: the configuration's table,
// the own computer in its workgroup, and the computers heard answering the announcement.
// Names compare without regard to ASCII letter case; the first spelling met is kept and
// the lists come out in name order.
#pragma once

#include <string>
#include <vector>

#include "NetConfig.h"
#include "SeenComputers.h"

namespace hvknet {

struct BrowseSources {
    NetConfig config;
    std::u16string ownName;  // empty: the own computer is not listed
    std::vector<SeenComputer> seen;
};

std::vector<std::u16string> ListWorkgroups(const BrowseSources& sources);
std::vector<std::u16string> ListHosts(const BrowseSources& sources, const std::u16string& workgroup);
std::vector<std::u16string> ListAllHosts(const BrowseSources& sources);

}  // namespace hvknet
