/*
 * Merges the configuration, the own computer and the answers heard into lists without duplicates.
 * Each list function fills a NameSet, whose map drops repeated names and sorts the rest.
 * Configured names are added before those from answers, so their spelling wins.
 */
#include "WorkgroupLists.h"

#include <map>

namespace hvknet {

namespace {

class NameSet {
public:
    void Add(const std::u16string& name)
    {
        if (!name.empty()) {
            // emplace leaves an existing entry alone: PC3 followed by pc3 stays PC3. The order is
            // that of the folded names, not of the spellings.
            m_names.emplace(FoldCase(name), name);
        }
    }
    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> out;
        out.reserve(m_names.size());
        for (const auto& entry : m_names) {
            out.push_back(entry.second);
        }
        return out;
    }

private:
    std::map<std::u16string, std::u16string> m_names;  // folded -> first spelling
};

// Adds the computers of one workgroup (all workgroups when workgroup is null).
void CollectHosts(const BrowseSources& sources, const std::u16string* workgroup, NameSet& hosts)
{
    for (const auto& entry : sources.config.workgroupHosts) {
        if (workgroup == nullptr || EqualNoCase(entry.first, *workgroup)) {
            for (const std::u16string& host : entry.second) {
                hosts.Add(host);
            }
        }
    }
    if (workgroup == nullptr || EqualNoCase(sources.config.workgroup, *workgroup)) {
        // An own name that is empty is dropped by Add, so it needs no test here.
        hosts.Add(sources.ownName);
    }
    for (const SeenComputer& computer : sources.seen) {
        if (workgroup == nullptr || EqualNoCase(computer.workgroup, *workgroup)) {
            hosts.Add(computer.name);
        }
    }
}

}  // namespace

std::vector<std::u16string> ListWorkgroups(const BrowseSources& sources)
{
    NameSet groups;
    // Added first, so the own workgroup's spelling is the one listed: OFFICE here wins over office
    // in the list below.
    groups.Add(sources.config.workgroup);
    for (const std::u16string& group : sources.config.workgroups) {
        groups.Add(group);
    }
    for (const SeenComputer& computer : sources.seen) {
        groups.Add(computer.workgroup);
    }
    return groups.Names();
}

std::vector<std::u16string> ListHosts(const BrowseSources& sources, const std::u16string& workgroup)
{
    NameSet hosts;
    CollectHosts(sources, &workgroup, hosts);
    return hosts.Names();
}

std::vector<std::u16string> ListAllHosts(const BrowseSources& sources)
{
    NameSet hosts;
    CollectHosts(sources, nullptr, hosts);
    return hosts.Names();
}

}  // namespace hvknet
