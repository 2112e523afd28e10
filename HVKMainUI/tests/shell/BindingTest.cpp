// The binding chain of the shared object against stand-in plug-ins, each case with one of
// them missing: the result, which getters give nothing, the order of the binding, the OS
// names, the message centre's stop, the getters' references and the order of the releases.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShellTestSupport.h"
#include "UIPublic.h"
#include "hvktest/Environment.h"

using shelltest::FakeModules;

namespace {

// One flag for each getter, true when it gave an object. The order matters: Getters and the case
// table fill the struct by position.
struct Bound {
    bool nodeMgr, msgCenter, deployMgr, task, log, remoteDisk;
};

// Asks each getter once and gives every reference back before returning, so the check itself does
// not keep a plug-in alive and disturb the releases that follow.
Bound Getters(CUIPublic* shared)
{
    COvAutoPtr<IUINodeMgr> nodeMgr(shared->GetNodeMgr());
    COvAutoPtr<IMsgCenterImp> centre(shared->GetMsgCenter());
    IUIDeployMgr* deploy = shared->GetDeployMgr();
    COvAutoPtr<IHVKTask> task(shared->GetTaskImp());
    COvAutoPtr<IHVKLog> log(shared->GetLogImp());
    COvAutoPtr<IUIRemoteDiskMgr> disk(shared->GetRemoteDiskMgr());
    // The deployment manager is released by hand, through the same cast to IFuncNetImp with which
    // its references are counted further down.
    if (deploy) {
        reinterpret_cast<IFuncNetImp*>(deploy)->Release();
    }
    return {bool(nodeMgr), bool(centre), deploy != nullptr, bool(task), bool(log), bool(disk)};
}

// The journal lines of the binding itself (the group preload aside).
std::vector<std::string> BindingSteps(const FakeModules& modules)
{
    std::vector<std::string> steps;
    for (const std::string& line : modules.Journal()) {
        // rfind with position 0 is a test for a prefix. "NodeMgr Init" keeps the node manager's
        // start but drops its GetGroupInfo and FindClose lines, and the builder's is the only
        // release that counts as a step.
        if (line.rfind("factory ", 0) == 0 || line.rfind("HVKInit ", 0) == 0 || line.rfind("NetBuilder ", 0) == 0 ||
            line.rfind("NodeMgr Init", 0) == 0 || line == "release NetBuilder") {
            steps.push_back(line);
        }
    }
    return steps;
}

// The exact journal of a complete binding. Every shorter chain is cut from it by ChainUpTo, so a
// change of order here changes the expectation of all cases but the one without HVKInit.
const std::vector<std::string> kFullChain = {
    "factory HVKInit",
    "HVKInit Init MgrConfig.ini",
    "factory NodeMgr",
    "HVKInit GetNetBuilder",
    "NetBuilder GetMsgCenter",
    "NodeMgr Init centre",
    "factory DeployMgr centre",
    "factory HVKTaskCUI centre",
    "factory HVKLogCUI centre",
    "factory RemoteDiskMgr centre",
    "release NetBuilder",
};

// Gives the steps up to and including lastLine, which must be a line of kFullChain, as the copy
// runs to one past it. "HVKInit Init MgrConfig.ini" gives two steps. "NodeMgr Init centre" gives
// six and then the builder's release as a seventh, because the builder was fetched on the way.
std::vector<std::string> ChainUpTo(const std::string& lastLine)
{
    const auto end = std::find(kFullChain.begin(), kFullChain.end(), lastLine);
    std::vector<std::string> steps(kFullChain.begin(), end + 1);
    if (std::find(steps.begin(), steps.end(), "HVKInit GetNetBuilder") != steps.end()) {
        steps.push_back("release NetBuilder");  // the builder is only borrowed
    }
    return steps;
}

}  // namespace

TEST(Binding, ChainStopsAtTheFirstMissingModule)
{
    // The module left out, what Initialize returns, which getters give an object and the steps
    // expected in the journal.
    struct Case {
        const char* missing;
        RESULT64 result;
        Bound bound;
        std::vector<std::string> steps;
    };
    // Only a missing HVKInit is an error; with any other module missing, Initialize still returns
    // 0 and the getters show how far it came. Without NodeMgr there is no message centre either,
    // since the builder that gives it is fetched after the NodeMgr factory.
    const Case cases[] = {
        {"", 0, {true, true, true, true, true, true}, kFullChain},
        {"HVKInit", UIPUBLIC_E_NO_INIT_MODULE, {false, false, false, false, false, false}, {}},
        {"NodeMgr", 0, {false, false, false, false, false, false}, ChainUpTo("HVKInit Init MgrConfig.ini")},
        {"DeployMgr", 0, {true, true, false, false, false, false}, ChainUpTo("NodeMgr Init centre")},
        {"HVKTaskCUI", 0, {true, true, true, false, false, false}, ChainUpTo("factory DeployMgr centre")},
        {"HVKLogCUI", 0, {true, true, true, true, false, false}, ChainUpTo("factory HVKTaskCUI centre")},
        {"RemoteDiskMgr", 0, {true, true, true, true, true, false}, ChainUpTo("factory HVKLogCUI centre")},
    };
    // Set before the first Initialize and kept for all cases, because the group preload checked at
    // the end of the loop takes place during the binding.
    hvktest::EnvironmentScope groups("HVK_FAKE_GROUPS", "0:1,3:2");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("missing: ") + c.missing);
        // The empty name must become an empty set; a set holding "" would still name one missing
        // module.
        FakeModules modules(c.missing[0] ? std::set<std::string>{c.missing} : std::set<std::string>{});
        ASSERT_TRUE(modules.Ready());
        CUIPublic* shared = CUIPublic::GetInstance();
        EXPECT_EQ(shared->Initialize(), c.result);
        const Bound bound = Getters(shared);
        EXPECT_EQ(bound.nodeMgr, c.bound.nodeMgr);
        EXPECT_EQ(bound.msgCenter, c.bound.msgCenter);
        EXPECT_EQ(bound.deployMgr, c.bound.deployMgr);
        EXPECT_EQ(bound.task, c.bound.task);
        EXPECT_EQ(bound.log, c.bound.log);
        EXPECT_EQ(bound.remoteDisk, c.bound.remoteDisk);
        EXPECT_EQ(BindingSteps(modules), c.steps);

        // Only a complete chain names the OS types and fills the group cache.
        const bool complete = c.missing[0] == '\0';
        // 11 and 18 are known types, while 0 and 19 give an empty name even after a complete
        // binding.
        EXPECT_EQ(shared->GetOsName(11), complete ? QStringLiteral("Windows 10") : QString());
        EXPECT_EQ(shared->GetOsName(18), complete ? QStringLiteral("Windows Server 2019") : QString());
        EXPECT_EQ(shared->GetOsName(0), QString());
        EXPECT_EQ(shared->GetOsName(19), QString());
        EXPECT_EQ(modules.Journal("NodeMgr GetGroupInfo").size(), complete ? 2u : 0u);
        EXPECT_EQ(modules.Journal("NodeMgr FindClose").size(), complete ? 1u : 0u);
        EXPECT_EQ(shared->Release(), 0);
    }
}

TEST(Binding, FailingInitIsReturnedAndLogged)
{
    FakeModules modules;
    // The value is read as hexadecimal without a prefix, so "abc0006" comes back from Initialize
    // as 0xabc0006.
    hvktest::EnvironmentScope failure("HVK_FAKE_INIT_RESULT", "abc0006");
    CUIPublic* shared = CUIPublic::GetInstance();
    EXPECT_EQ(shared->Initialize(), 0xabc0006u);
    // The journal ends at the failed Init: not even the NodeMgr factory is asked.
    EXPECT_EQ(BindingSteps(modules), (std::vector<std::string>{"factory HVKInit", "HVKInit Init MgrConfig.ini"}));
    // The line number is part of the logged text, so this expectation depends on it.
    EXPECT_TRUE(shelltest::LogHas("line: 62, error = 0xabc0006"));
    EXPECT_EQ(shared->StopMsgCenter(), UIPUBLIC_E_NO_MSG_CENTER);
    shared->Release();
}

TEST(Binding, StopMsgCenterOnlyWithACentre)
{
    {
        // Without NodeMgr the binding ends early but reports success, so a zero from Initialize
        // does not promise a message centre.
        FakeModules modules({"NodeMgr"});
        CUIPublic* shared = CUIPublic::GetInstance();
        ASSERT_EQ(shared->Initialize(), 0u);
        EXPECT_EQ(shared->StopMsgCenter(), UIPUBLIC_E_NO_MSG_CENTER);
        EXPECT_TRUE(modules.Journal("MsgCenter Stop").empty());
        shared->Release();
    }
    FakeModules modules;
    CUIPublic* shared = CUIPublic::GetInstance();
    ASSERT_EQ(shared->Initialize(), 0u);
    EXPECT_EQ(shared->StopMsgCenter(), 0u);
    EXPECT_EQ(modules.Journal("MsgCenter Stop").size(), 1u);
    // The centre stays held: a later stop reaches it again.
    COvAutoPtr<IMsgCenterImp> centre(shared->GetMsgCenter());
    EXPECT_TRUE(centre);
    shared->Release();
}

TEST(Binding, GettersAddOneReferenceAndTheEndReleasesInOrder)
{
    FakeModules modules;
    CUIPublic* shared = CUIPublic::GetInstance();
    ASSERT_EQ(shared->Initialize(), 0u);

    // Each getter hands out one more reference: the count seen through a second copy grows by one.
    auto countAfterGetter = [](auto getter) {
        // With n references at the start, the first getter makes n+1 and AddRef returns n+2; the
        // second getter makes n+3 and AddRef returns n+4. The difference is 2: one from the getter
        // and one from the AddRef that reads the count. A getter that added nothing would give 1.
        auto* first = getter();
        const int32_t before = static_cast<IOVObject*>(first)->AddRef();
        auto* second = getter();
        const int32_t after = static_cast<IOVObject*>(second)->AddRef();
        // Two getters and two AddRef calls took four references, and two rounds of two releases
        // give them back. One left over would keep the plug-in from going at the end, and its
        // release line would be missing.
        for (int i = 0; i < 2; ++i) {
            static_cast<IOVObject*>(first)->Release();
            static_cast<IOVObject*>(second)->Release();
        }
        return after - before;
    };
    EXPECT_EQ(countAfterGetter([&] { return shared->GetNodeMgr(); }), 2);
    EXPECT_EQ(countAfterGetter([&] { return shared->GetMsgCenter(); }), 2);
    EXPECT_EQ(countAfterGetter([&] { return shared->GetTaskImp(); }), 2);
    EXPECT_EQ(countAfterGetter([&] { return shared->GetLogImp(); }), 2);
    EXPECT_EQ(countAfterGetter([&] { return shared->GetRemoteDiskMgr(); }), 2);
    EXPECT_EQ(countAfterGetter([&] { return reinterpret_cast<IFuncNetImp*>(shared->GetDeployMgr()); }), 2);
    EXPECT_TRUE(modules.Journal("release").size() == 1u) << "only the borrowed builder went";

    // The shared object is shared: a second GetInstance is the same object.
    CUIPublic* again = CUIPublic::GetInstance();
    EXPECT_EQ(again, shared);
    // The second GetInstance added a reference, so one is left after this release and the object
    // stays bound.
    EXPECT_EQ(again->Release(), 1);

    // Drops the builder's release from the binding, so that the list below holds only what the end
    // of the object causes.
    modules.ClearJournal();
    EXPECT_EQ(shared->Release(), 0);
    // This is not simply the binding order reversed: DeployMgr goes before the log and task
    // modules, although it was bound before them. The message centre goes last, after the modules
    // that were made with it.
    EXPECT_EQ(modules.Journal("release"),
              (std::vector<std::string>{"release RemoteDiskMgr", "release DeployMgr", "release HVKLogCUI",
                                        "release HVKTaskCUI", "release HVKInit", "release NodeMgr",
                                        "release MsgCenter"}));
    // No plug-in was told to shut down.
    EXPECT_TRUE(modules.Journal("NodeMgr UnInit").empty());
    // A new start makes a new object.
    CUIPublic* next = CUIPublic::GetInstance();
    EXPECT_EQ(next->Release(), 0);
}
