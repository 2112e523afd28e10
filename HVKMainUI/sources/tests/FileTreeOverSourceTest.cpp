// The file tree over the remote file source and a scripted remote disk module: a drive and
// then a folder expanded, a collapse during a listing closes the remote listing once, and
// the tree's end during a running listing returns at once.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "FileTreeInterface.h"
#include "FileTreeSource.h"
#include "SourceTestSupport.h"
#include "hvktest/GuiTest.h"

using namespace srctest;

namespace {

QTreeWidgetItem* Row(QTreeWidget* view, const QString& path)
{
    QTreeWidgetItemIterator it(view);
    for (; *it; ++it) {
        if ((*it)->data(0, Qt::UserRole + 2).toString() == path) {
            return *it;
        }
    }
    return nullptr;
}

class TreeOverSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillStandardDisks(*disk);
        std::vector<JsonValue> first, second;
        for (int i = 0; i < 100; ++i) {
            first.push_back(FindEntry("C:\\big\\f" + std::to_string(i), false, 1));
        }
        second.push_back(FindEntry("C:\\big\\last", false, 1));
        disk->folders["C:"] = {{FindEntry("C:\\big", true), FindEntry("C:\\Users", true)}};
        disk->folders["C:\\Users"] = {{FindEntry("C:\\Users\\Ann", true), FindEntry("C:\\Users\\a.txt", false, 3)}};
        disk->folders["C:\\big"] = {first, second};
        _CFileTreePara para{1, 0};
        tree = IFileTreeInterface::CreateInstance(&para, nullptr, nullptr);
        view = qobject_cast<QTreeWidget*>(tree->GetWidget());
        // Made with the prepare flag: no disk picker to wait for.
        tree->SetFileSource(new CFileTreeSource(QStringLiteral("HOST-1"), QStringLiteral("Office PC"), true));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return Row(view, QStringLiteral("D:")) != nullptr; }, 10000));
    }
    void TearDown() override
    {
        disk->beforeAnswer = nullptr;
        // The tree deletes itself once its worker has ended.
        QPointer<IFileTreeInterface> alive(tree);
        if (tree) {
            tree->Destroy();
        }
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return alive.isNull(); }, 10000));
    }
    bool Expand(const QString& path, const QString& child)
    {
        view->expandItem(Row(view, path));
        return hvktest::ProcessUntil([&] { return Row(view, child) != nullptr; }, 10000);
    }

    ScopedRemoteDisk disk;
    IFileTreeInterface* tree = nullptr;
    QTreeWidget* view = nullptr;
};

TEST_F(TreeOverSourceTest, ADriveAndThenAFolderShowTheirEntries)
{
    EXPECT_EQ(view->topLevelItem(0)->text(0), QStringLiteral("Office PC"));
    EXPECT_EQ(Row(view, QStringLiteral("C:"))->text(0), QStringLiteral("System(C:)"));
    ASSERT_TRUE(Expand(QStringLiteral("C:"), QStringLiteral("C:\\Users")));
    ASSERT_TRUE(Expand(QStringLiteral("C:\\Users"), QStringLiteral("C:\\Users\\a.txt")));
    QTreeWidgetItem* users = Row(view, QStringLiteral("C:\\Users"));
    ASSERT_EQ(users->childCount(), 2);
    EXPECT_EQ(users->child(0)->text(0), QStringLiteral("Ann"));
    // The worker closes a listing after it has handed over the listing's rows.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return disk->Count("FindClose") >= 2; }, 10000));
    // A time wait: a second close of either listing would come meanwhile.
    hvktest::ProcessFor(100);
    EXPECT_EQ(disk->Count("FindClose"), 2);
}

TEST_F(TreeOverSourceTest, ACollapseDuringAListingClosesItOnce)
{
    ASSERT_TRUE(Expand(QStringLiteral("C:"), QStringLiteral("C:\\big")));
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    disk->beforeAnswer = [&](const ScriptedRemoteDisk::Call& call) {
        if (call.op == "FindNext") {
            held = true;
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    };
    const int closes = disk->Count("FindClose");
    QTreeWidgetItem* big = Row(view, QStringLiteral("C:\\big"));
    view->expandItem(big);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return held.load(); }, 10000));
    view->collapseItem(big);
    EXPECT_EQ(disk->Count("FindClose"), closes + 1);
    release = true;
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return big->childCount() == 0 && !big->isExpanded(); }, 10000));
    // A time wait: a second close of the stopped listing would come meanwhile.
    hvktest::ProcessFor(100);
    EXPECT_EQ(disk->Count("FindClose"), closes + 1);
    EXPECT_EQ(disk->Count("FindNext"), 1);
}

TEST_F(TreeOverSourceTest, DestroyDuringAListingReturnsAtOnce)
{
    ASSERT_TRUE(Expand(QStringLiteral("C:"), QStringLiteral("C:\\big")));
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    disk->beforeAnswer = [&](const ScriptedRemoteDisk::Call& call) {
        if (call.op == "FindNext") {
            held = true;
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    };
    view->expandItem(Row(view, QStringLiteral("C:\\big")));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return held.load(); }, 10000));
    QPointer<IFileTreeInterface> alive(tree);
    tree->Destroy();
    tree = nullptr;
    // The stop closed the remote listing; the worker ends once its request returns, and
    // the tree goes with it.
    EXPECT_EQ(disk->Count("FindClose"), 2);
    release = true;
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return alive.isNull(); }, 10000));
    EXPECT_EQ(disk->Count("FindClose"), 2);
}

}  // namespace
