// Which list a packed-list question takes when its write count differs from that of the list
// another question builds or has kept: a list built at the asker's count or later, never an
// older one. Questions run on threads of their own; the group manager's step watcher reports
// each step they reach and holds them where a case orders it, so every case runs in the
// same order on a loaded machine.
#include "ServerFixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/HostListPack.h"
#include "server/GroupMgr.h"
#include "server/PackedGroupList.h"

namespace {

using Step = CGroupMgr::ListStep;

const char* StepName(Step step)
{
    switch (step) {
    case Step::Snapshot:
        return "snapshot";
    case Step::Waiting:
        return "waiting";
    case Step::Built:
        return "built";
    }
    return "?";
}

// Which asker the running thread is (-1: none of them).
thread_local int t_asker = -1;

// Questions for one group's packed list, each on a thread of its own, reported by the
// group manager's step watcher and held at a step until they are let go.
class ListQuestions {
public:
    ListQuestions(CGroupMgr& groups, uint32_t groupId) : m_groups(groups), m_group(groupId)
    {
        m_groups.SetListStepWatcher([this](uint32_t group, Step step, uint64_t writes) {
            if (group == m_group)
                OnStep(step, writes);
        });
    }
    ~ListQuestions()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            for (auto& asker : m_askers)
                asker.second.let = true;
        }
        m_changed.notify_all();
        for (auto& asker : m_askers)
            if (asker.second.thread.joinable())
                asker.second.thread.join();
        m_groups.SetListStepWatcher(nullptr);
    }

    // Starts a question; it stops at step hold (when given) until Let.
    void Ask(int who, const Step* hold)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Asker& asker = m_askers[who];
        asker.held = hold != nullptr;
        asker.hold = hold ? *hold : Step::Snapshot;
        asker.thread = std::thread([this, who, &asker] {
            t_asker = who;
            asker.result = m_groups.PackedGroupHosts(m_group, asker.list);
            std::lock_guard<std::mutex> guard(m_mutex);
            asker.done = true;
            m_changed.notify_all();
        });
    }
    // Waits until the question has reached the step (false after a minute without it).
    bool Reach(int who, Step step)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Asker& asker = m_askers[who];
        return m_changed.wait_for(lock, kBound, [&] { return asker.reached.count(step) != 0; });
    }
    void Let(int who)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_askers[who].let = true;
        m_changed.notify_all();
    }
    // Waits until the question has its answer (false after a minute without it).
    bool Done(int who)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Asker& asker = m_askers[who];
        return m_changed.wait_for(lock, kBound, [&] { return asker.done; });
    }

    int Builds()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_builds;
    }
    // Read once the question is done.
    RESULT64 Result(int who)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_askers[who].result;
    }
    std::shared_ptr<const CPackedGroupList> List(int who)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_askers[who].list;
    }
    uint64_t Snapshot(int who)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_askers[who].snapshot;
    }

private:
    static constexpr std::chrono::seconds kBound{60};

    struct Asker {
        bool held = false;
        Step hold = Step::Snapshot;
        bool let = false;
        std::set<Step> reached;
        uint64_t snapshot = 0;
        bool done = false;
        RESULT64 result = 1;
        std::shared_ptr<const CPackedGroupList> list;
        std::thread thread;
    };

    void OnStep(Step step, uint64_t writes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (step == Step::Built)
            ++m_builds;
        if (t_asker < 0)
            return;
        Asker& asker = m_askers[t_asker];
        asker.reached.insert(step);
        if (step == Step::Snapshot)
            asker.snapshot = writes;
        m_changed.notify_all();
        if (asker.held && asker.hold == step)
            m_changed.wait(lock, [&] { return asker.let; });
    }

    CGroupMgr& m_groups;
    const uint32_t m_group;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Asker> m_askers;  // under m_mutex; its nodes never move
    int m_builds = 0;
};

// The member ids of a list as a console receives it.
std::vector<std::u16string> IdsOf(const std::shared_ptr<const CPackedGroupList>& list)
{
    std::vector<std::u16string> ids;
    if (!list)
        return ids;
    std::string bytes(list->Size(), '\0');
    list->CopyTo(&bytes[0], [](const std::u16string&, uint32_t stored) { return stored; });
    PackedHostList read;
    EXPECT_EQ(ReadPackedHostList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read), 0u);
    for (const PackedHostMember& m : read.members)
        ids.push_back(m.id);
    return ids;
}

enum Asker { kEarly, kLate };
enum class Act { Ask, AskHeldAt, Reach, Let, Done, Write };
struct Move {
    Act act;
    int who;
    Step step;
};
Move AskFree(int who) { return {Act::Ask, who, Step::Snapshot}; }
Move AskHeldAt(int who, Step step) { return {Act::AskHeldAt, who, step}; }
Move Reach(int who, Step step) { return {Act::Reach, who, step}; }
Move Let(int who) { return {Act::Let, who, Step::Snapshot}; }
Move Done(int who) { return {Act::Done, who, Step::Snapshot}; }
Move Write() { return {Act::Write, -1, Step::Snapshot}; }

}  // namespace

class KeptListStepsTest : public ServerTest {};

// Two questions for a plain group's list, the early one's count taken before a member is
// added and the late one's after it: the late question never takes a list built at the
// early count, even the build it waited for; the early question takes the late one's list,
// whether it waited for its build or found it kept; and the list kept at the end is the
// late one's, which the next question takes without a build.
TEST_F(KeptListStepsTest, AQuestionTakesOnlyAListBuiltAtItsCountOrLater)
{
    StoreHost(u"STEP1", u"10.9.0.1", 11);
    StoreHost(u"STEP2", u"10.9.0.2", 11);
    CGroupMgr& groups = m_server->GroupMgr();

    struct Case {
        const char* name;
        std::vector<Move> moves;
        int builds;            // lists built for the two questions
        bool earlyTakesLate;   // the early question's answer is the late one's list
    };
    const Case cases[] = {
        // The early question builds, and is held before it keeps its list; the late one waits
        // for that build, then finds it older than its count and builds again.
        {"a waiter with a later count than the build it waited for builds again",
         {AskHeldAt(kEarly, Step::Built), Reach(kEarly, Step::Built), Write(), AskFree(kLate),
          Reach(kLate, Step::Waiting), Let(kEarly), Done(kEarly), Done(kLate)},
         2, false},
        // The early question takes its count and is held; the late one builds and is held
        // before it keeps; the early one, let go, waits for that build and takes it.
        {"a waiter with an earlier count takes the list built at a later one",
         {AskHeldAt(kEarly, Step::Snapshot), Reach(kEarly, Step::Snapshot), Write(),
          AskHeldAt(kLate, Step::Built), Reach(kLate, Step::Built), Let(kEarly), Reach(kEarly, Step::Waiting),
          Let(kLate), Done(kLate), Done(kEarly)},
         1, true},
        // The early question takes its count and is held until the late one has built and
        // kept its list: it takes that list and builds none that could replace it.
        {"a question with an older count than the kept list takes it and keeps it",
         {AskHeldAt(kEarly, Step::Snapshot), Reach(kEarly, Step::Snapshot), Write(), AskFree(kLate), Done(kLate),
          Let(kEarly), Done(kEarly)},
         1, true},
    };
    const std::vector<std::u16string> before = {u"STEP1"};
    const std::vector<std::u16string> after = {u"STEP1", u"STEP2"};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A group of its own: nothing kept for it yet.
        _Group_Data group{};
        const std::u16string name = u"steps " + std::u16string(1, static_cast<char16_t>(u'a' + row++));
        std::copy(name.begin(), name.end(), group.Name);
        group.type = 2;
        ASSERT_EQ(groups.AddGroup(group), 0u);
        ASSERT_EQ(groups.AddMember(u"STEP1", group.id), 0u);

        int builds = 0;
        std::shared_ptr<const CPackedGroupList> kept;
        {
            ListQuestions questions(groups, group.id);
            for (const Move& m : c.moves) {
                switch (m.act) {
                case Act::Ask:
                    questions.Ask(m.who, nullptr);
                    break;
                case Act::AskHeldAt:
                    questions.Ask(m.who, &m.step);
                    break;
                case Act::Reach:
                    ASSERT_TRUE(questions.Reach(m.who, m.step)) << "asker " << m.who << " never reached "
                                                                 << StepName(m.step);
                    break;
                case Act::Let:
                    questions.Let(m.who);
                    break;
                case Act::Done:
                    ASSERT_TRUE(questions.Done(m.who)) << "asker " << m.who << " got no answer";
                    break;
                case Act::Write:
                    ASSERT_EQ(groups.AddMember(u"STEP2", group.id), 0u);
                    break;
                }
            }
            ASSERT_LT(questions.Snapshot(kEarly), questions.Snapshot(kLate)) << "the member was added between them";
            ASSERT_EQ(questions.Result(kEarly), 0u);
            ASSERT_EQ(questions.Result(kLate), 0u);
            const auto early = questions.List(kEarly), late = questions.List(kLate);
            EXPECT_EQ(IdsOf(late), after) << "the late question's answer misses the member added before it";
            EXPECT_EQ(IdsOf(early), c.earlyTakesLate ? after : before);
            EXPECT_EQ(early.get() == late.get(), c.earlyTakesLate);
            EXPECT_EQ(questions.Builds(), c.builds);

            builds = questions.Builds();
            ASSERT_EQ(groups.PackedGroupHosts(group.id, kept), 0u);
            EXPECT_EQ(questions.Builds(), builds) << "the next question built the list again";
            EXPECT_EQ(kept.get(), late.get()) << "the list kept is not the one built at the latest count";
        }
    }
}
