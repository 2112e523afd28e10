// The centre's index of admitted connections by name and source: one table of steps with
// what each lookup must then find, and a long random run checked against a walk over every
// connection (how the centre looked them up before it had the index).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ConnectionIndex.h"
#include "PeerAdmission.h"

using namespace hvkmc;

namespace {

// One change to the index. A removal uses the id alone, so its rows leave name and source empty.
struct Step {
    bool add;  // false: remove
    uint64_t id;
    std::u16string name;
    std::string source;
};

// The kind picks which of the two strings is used. The expected ids are compared in order, lowest
// first, and an empty list means nothing may be found.
struct Lookup {
    enum Kind { Named, Folded, From } kind;
    std::u16string name;  // Named, Folded
    std::string source;   // From
    std::vector<uint64_t> expected;
};

// Steps run in order on an index of the row's own, and the lookups follow after the last step, so
// a row tests the end state and not the states between.
struct Row {
    const char* what;
    std::vector<Step> steps;
    std::vector<Lookup> lookups;
};

const std::string kA = "127.0.164.1";
const std::string kB = "127.0.164.2";

std::vector<uint64_t> Find(const ConnectionIndex& index, const Lookup& l)
{
    switch (l.kind) {
    case Lookup::Named:
        return index.Named(l.name);
    case Lookup::Folded:
        return index.NamedFolded(l.name);
    case Lookup::From:
        return index.From(l.source);
    }
    // Reached only if kind holds none of the three values; it gives every path a return.
    return {};
}

}  // namespace

TEST(ConnectionIndex, Table)
{
    // NamedFolded takes a name that is folded already and does not fold it itself: with three
    // spellings held, "agent1" finds 1, 2 and 3 while "AGENT1" finds none. Adding a held id again
    // must also drop its old entries, so that AGENT1 and kA no longer lead to connection 1.
    const Row rows[] = {
        {"one connection",
         {{true, 1, u"AGENT1", kA}},
         {{Lookup::Named, u"AGENT1", "", {1}},
          {Lookup::Named, u"agent1", "", {}},
          {Lookup::Folded, u"agent1", "", {1}},
          {Lookup::From, u"", kA, {1}},
          {Lookup::From, u"", kB, {}}}},
        {"a name's newer connection beside its older one",
         {{true, 1, u"AGENT1", kA}, {true, 2, u"AGENT1", kB}},
         {{Lookup::Named, u"AGENT1", "", {1, 2}}, {Lookup::From, u"", kB, {2}}}},
        {"the older one closed after the newer came",
         {{true, 1, u"AGENT1", kA}, {true, 2, u"AGENT1", kA}, {false, 1, u"", ""}},
         {{Lookup::Named, u"AGENT1", "", {2}}, {Lookup::Folded, u"agent1", "", {2}}, {Lookup::From, u"", kA, {2}}}},
        {"closed, then connected again",
         {{true, 1, u"AGENT1", kA}, {false, 1, u"", ""}, {true, 3, u"AGENT1", kA}},
         {{Lookup::Named, u"AGENT1", "", {3}}}},
        {"a closed one is found nowhere",
         {{true, 1, u"AGENT1", kA}, {true, 2, u"AGENT2", kA}, {false, 1, u"", ""}},
         {{Lookup::Named, u"AGENT1", "", {}},
          {Lookup::Folded, u"agent1", "", {}},
          {Lookup::From, u"", kA, {2}}}},
        {"blanks and letter case: one folded name, exact names apart",
         {{true, 1, u"Agent 1", kA}, {true, 2, u"AGENT1", kA}, {true, 3, u"AGENT\u00a01", kB}},
         {{Lookup::Named, u"AGENT1", "", {2}},
          {Lookup::Named, u"Agent 1", "", {1}},
          {Lookup::Folded, u"agent1", "", {1, 2, 3}},
          {Lookup::Folded, u"AGENT1", "", {}}}},
        {"the same id added again takes its new name and source",
         {{true, 1, u"AGENT1", kA}, {true, 1, u"AGENT2", kB}},
         {{Lookup::Named, u"AGENT1", "", {}}, {Lookup::Named, u"AGENT2", "", {1}}, {Lookup::From, u"", kA, {}}}},
        {"removing an id it does not hold changes nothing",
         {{true, 1, u"AGENT1", kA}, {false, 7, u"", ""}},
         {{Lookup::Named, u"AGENT1", "", {1}}}},
        {"consoles and servers are names like any other",
         {{true, 4, u"{manager}C1", kA}, {true, 5, u"{server}S1", kA}},
         {{Lookup::Named, u"{manager}C1", "", {4}}, {Lookup::Folded, u"{server}s1", "", {5}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConnectionIndex index;
        for (const Step& s : row.steps) {
            if (s.add) {
                index.Add(s.id, s.name, s.source);
            } else {
                index.Remove(s.id);
            }
        }
        for (const Lookup& l : row.lookups) {
            // Copying the UTF-16 units into a narrow string is for the failure message only; the
            // names looked up in the table are plain ASCII.
            EXPECT_EQ(Find(index, l), l.expected) << "lookup of " << std::string(l.name.begin(), l.name.end())
                                                  << l.source;
        }
    }
}

// Thousands of connections coming and going under a few names and sources: every lookup
// finds what a walk over all of them finds.
TEST(ConnectionIndex, AgreesWithAWalkOverEveryConnection)
{
    // The first three names differ exactly but fold to one, so folded lookups must return more
    // than exact ones.
    const std::u16string names[] = {u"PC1", u"pc1", u"PC 1", u"PC2", u"{manager}X", u"{server}Y"};
    const std::string sources[] = {kA, kB, "127.0.164.3"};
    // A fixed seed gives the same steps on each run, so the step number printed on a failure can
    // be reached again.
    std::mt19937 random(20261216);
    // The reference model. A map walks its ids in ascending order, so the lists built from it also
    // require ascending order from the index.
    std::map<uint64_t, std::pair<std::u16string, std::string>> live;
    ConnectionIndex index;
    uint64_t next = 1;
    for (int i = 0; i < 5000; ++i) {
        // The test for empty comes first because a removal takes a remainder by live.size(), which
        // must not be zero. Otherwise about two draws in three add, so the number held keeps
        // growing.
        if (live.empty() || random() % 3 != 0) {
            const auto& name = names[random() % 6];
            const auto& source = sources[random() % 3];
            live[next] = {name, source};
            index.Add(next++, name, source);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            // The index is told before the erase, since erasing invalidates the iterator that
            // still supplies the id.
            index.Remove(it->first);
            live.erase(it);
        }
        // The walk over all connections is costly, so it runs on every 50th step: i = 0, 50, up to
        // 4950, which makes 100 comparisons.
        if (i % 50 != 0) {
            continue;
        }
        ASSERT_EQ(index.Size(), live.size());
        for (const auto& name : names) {
            std::vector<uint64_t> exact, folded;
            for (const auto& c : live) {
                if (c.second.first == name) exact.push_back(c.first);
                if (FoldName(c.second.first) == FoldName(name)) folded.push_back(c.first);
            }
            ASSERT_EQ(index.Named(name), exact) << i;
            // The name is folded before the call, as this lookup expects; the walk above folds
            // both sides instead.
            ASSERT_EQ(index.NamedFolded(FoldName(name)), folded) << i;
        }
        for (const auto& source : sources) {
            std::vector<uint64_t> from;
            for (const auto& c : live) {
                if (c.second.second == source) from.push_back(c.first);
            }
            ASSERT_EQ(index.From(source), from) << i;
        }
    }
}
