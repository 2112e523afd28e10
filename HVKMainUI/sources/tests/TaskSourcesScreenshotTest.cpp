// The wizard of a one-computer task as an administrator meets it, over a scripted remote
// disk module: the disk page with a partition chosen, and the file page with a folder
// checked and one of its subfolders left out; at the size the wizard ships with, both trees
// show more than a handful of rows. Under Xvfb each is kept as a screenshot.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QtTest/QTest>

#include "AddTaskWnd.h"
#include "DiskPrtnWidget.h"
#include "DiskQueryState.h"
#include "SourceTestSupport.h"
#include "TaskSourcePages.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using namespace srctest;

namespace {

// Searches the whole tree, collapsed branches included, for the first item whose column 0 holds
// exactly this text under the role. A null result also means that the item is not loaded yet,
// which the wizard steps below wait on.
QTreeWidgetItem* Row(QTreeWidget* tree, int role, const QString& value)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        if ((*it)->data(0, role).toString() == value) {
            return *it;
        }
    }
    return nullptr;
}

// How many whole rows the tree's view has room for.
int RowsInSight(QTreeWidget* tree)
{
    // The first top-level row stands for every row, and an empty tree or an empty rectangle yields
    // 0 instead of a division by zero. Integer division drops a partly visible row: a 250 pixel
    // view with 24 pixel rows gives 10.
    const int row = tree->topLevelItemCount() > 0 ? tree->visualItemRect(tree->topLevelItem(0)).height() : 0;
    return row > 0 ? tree->viewport()->height() / row : 0;
}

// Turns pairs of a name and a folder flag into the entries of one scripted folder, in the order
// given.
std::vector<JsonValue> Entries(std::initializer_list<std::pair<const char*, bool>> names)
{
    std::vector<JsonValue> out;
    const uint64_t written = 133500000000000000ULL;  // March 2024
    for (const auto& [name, folder] : names) {
        out.push_back(FindEntry(name, folder, folder ? 0 : 48213, written));
    }
    return out;
}

TEST(TaskSourcesScreenshots, DiskPageAndFilePage)
{
    EnglishCatalogue english;
    ScopedRemoteDisk disk;
    disk->disks = JsonValue::array({Disk(0, true, false, 500118192, 512), Disk(1, false, false, 1953525168, 512)});
    JsonValue system = Partition(1, 0, u"System Reserved", 1024000, 700000, 512, 4);
    system["IsSystem"] = 1;
    system["IsActive"] = 1;
    JsonValue windows = Partition(2, 'C', u"Windows", 498000000, 301000000, 512, 4);
    windows["IsBoot"] = 1;
    disk->partitions[0] = JsonValue::array({system, windows});
    disk->partitions[1] = JsonValue::array({Partition(1, 'D', u"Data", 1953520000, 800000000, 512, 4)});
    // Each listing holds the name that the next one is keyed by, Users and then Ann, so the steps
    // can expand down to Pictures. Pictures itself is not expanded and needs no listing.
    disk->folders["C:"] = {Entries({{"Program Files", true}, {"Users", true}, {"Windows", true}, {"bootmgr", false}})};
    disk->folders["C:\\Users"] = {Entries({{"Ann", true}, {"Public", true}, {"desktop.ini", false}})};
    disk->folders["C:\\Users\\Ann"] = {Entries({{"Documents", true}, {"Pictures", true}, {"notes.txt", false}})};
    ASSERT_TRUE(Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/multi/en/uiconfig"))));
    InstallTaskSources();

    CAddTaskWnd wizard(QString(), nullptr, QStringLiteral("HOST-1"), QStringLiteral("OFFICE-PC"), 0);
    auto* area = static_cast<CTaskSourceArea*>(wizard.SourceArea());
    ASSERT_NE(area, nullptr);
    // Looked up anew on each call, because the page and its tree may not exist yet when a step
    // first asks; null then means not ready.
    auto diskTree = [area] { return area->DiskPicker() ? area->DiskPicker()->Tree() : nullptr; };
    auto fileTree = [area] {
        return area->FileTree() ? qobject_cast<QTreeWidget*>(area->FileTree()->GetWidget()) : nullptr;
    };
    auto path = [=](const char* p) {
        return fileTree() ? Row(fileTree(), Qt::UserRole + 2, QString::fromUtf8(p)) : nullptr;
    };
    bool diskShot = false;
    bool fileShot = false;
    // Kept outside the callback so that it is still there once the callback has returned. Declared
    // after the wizard, it is destroyed first and does not outlive the window it points to.
    std::unique_ptr<Stepper> stepper;
    // Armed before Run(), since Run() blocks until the wizard closes and nothing after it could
    // drive the pages.
    hvktest::OnNextModal(
        [&](CQFPopWnd*) {
            stepper = std::make_unique<Stepper>(
                &wizard,
                std::vector<Stepper::Step>{
                    {"the disks", [&] { return diskTree() && Row(diskTree(), Qt::DisplayRole, QStringLiteral("Windows(C:)")); },
                     [&] {
                         EXPECT_EQ(wizard.size(), QSize(860, 720));
                         EXPECT_GT(RowsInSight(diskTree()), 4);
                         emit diskTree()->itemClicked(Row(diskTree(), Qt::DisplayRole, QStringLiteral("Windows(C:)")), 0);
                         diskShot = hvktest::SaveScreenshot(&wizard, QStringLiteral("task_sources_disk_page"));
                         hvktest::UserClick(area->Header()->itemWidget(SOURCE_KIND_FILE));
                     }},
                    {"C:", [&] { return path("C:") != nullptr; }, [&] { fileTree()->expandItem(path("C:")); }},
                    {"C:\\Users", [&] { return path("C:\\Users") != nullptr; },
                     [&] { fileTree()->expandItem(path("C:\\Users")); }},
                    {"C:\\Users\\Ann", [&] { return path("C:\\Users\\Ann") != nullptr; },
                     [&] { fileTree()->expandItem(path("C:\\Users\\Ann")); }},
                    {"C:\\Users\\Ann\\Pictures", [&] { return path("C:\\Users\\Ann\\Pictures") != nullptr; },
                     [&] {
                         // The folder is checked first and the subfolder cleared second: the other
                         // way round, a check that spreads downwards would take Pictures in again.
                         path("C:\\Users")->setCheckState(0, Qt::Checked);
                         path("C:\\Users\\Ann\\Pictures")->setCheckState(0, Qt::Unchecked);
                         fileTree()->setCurrentItem(path("C:\\Users\\Ann\\Pictures"));
                         EXPECT_GT(RowsInSight(fileTree()), 4);
                         fileShot = hvktest::SaveScreenshot(&wizard, QStringLiteral("task_sources_file_page"));
                         // Cancel closes the wizard and lets Run() return.
                         hvktest::UserClick(wizard.GetBtn(CQFPopWnd::BTN_CANCEL));
                     }}});
        },
        120000);
    wizard.Run();
    // Both flags start false, so in a run that takes screenshots a step that was not reached fails
    // here; in other runs both must stay false.
    EXPECT_EQ(diskShot, hvktest::ScreenshotRun());
    EXPECT_EQ(fileShot, hvktest::ScreenshotRun());
    // Leaves no source area factory set for tests that run later in the same process.
    SetTaskSourceAreaFactory(nullptr);
}

}  // namespace
