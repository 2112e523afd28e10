// The pages' services connected to the console's shared object: what it answers while
// nothing is bound, the real task choice of the Groups page's menu, and members a caller
// set itself staying in place.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QTranslator>

#include "OpBtnId.h"
#include "PageLook.h"
#include "PageServices.h"
#include "RightMenu.h"
#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

class PageServicesShellTest : public ::testing::Test {
protected:
    void SetUp() override { GetPageServices() = PageServices(); }
    void TearDown() override { GetPageServices() = PageServices(); }
};

TEST_F(PageServicesShellTest, UnboundShellAnswersWithItsOwnCodes)
{
    ConnectPageServicesToShell();
    const PageServices& services = GetPageServices();
    EXPECT_EQ(services.GetNodeMgr(), nullptr);
    EXPECT_EQ(services.GetTaskImp(), nullptr);
    _Group_Data group{};
    EXPECT_EQ(services.GetGroupInfo(0, &group), UIPUBLIC_E_GROUP_INFO);
    _tagHVK_TASK_BASE task{};
    EXPECT_NE(services.QueryTaskInfo("T1", &task), 0u);
    _tagHVK_TASK_STATUS status{};
    EXPECT_NE(ResultKind(services.GetTaskStatusOnPc("T1", "A", &status)), 0u);
    NETHOSTID host{};
    EXPECT_NE(services.UndeployTask(nullptr, &host, 1, false), 0u);
    EXPECT_EQ(services.GetLogImp(), nullptr);
    EXPECT_EQ(services.GetOsName(11), "");
    CUIPublic* shell = CUIPublic::GetInstance();
    EXPECT_EQ(services.GetProductName(), shell->GetProductName());
    shell->Release();
}

TEST_F(PageServicesShellTest, GroupsPageTaskChoiceComesFromTheShell)
{
    ConnectPageServicesToShell();
    CRightMenu menu(OPBTN_DEPLOY_TASK | OPBTN_EXECUTE_NOW, PAGE_KIND_GROUPS, QString(), nullptr);
    ASSERT_EQ(menu.actions().size(), 2);
    QMenu* choice = menu.actions()[0]->menu();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->title(), "Deploy Task");
    ASSERT_FALSE(choice->actions().isEmpty());
    EXPECT_EQ(choice->actions().last()->data().toInt(), MENUID_NEW_TASK);
}

TEST_F(PageServicesShellTest, MembersAlreadySetStay)
{
    int asked = 0;
    GetPageServices().showMsgBox = [&asked](int, const QString&, QWidget*, const QString&, int, const QString&) {
        ++asked;
        return 4;
    };
    ConnectPageServicesToShell();
    EXPECT_EQ(GetPageServices().ShowMsgBox(1, "x", nullptr, "", 0x104, ""), 4);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(static_cast<bool>(GetPageServices().runTaskWizard));   // the task editor's to fill
}

}  // namespace

namespace {

// The pages' texts in both catalogues: a caption key shows its display text, Chinese has its own.
TEST(PageTextsTest, CataloguesHoldThePagesTexts)
{
    for (const auto& [language, expected] : {std::pair<QString, QString>{"en", "Delete"}, {"zh", "删除"}}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(Util::getResFullPath(QString("../lang/%1/PLX_%1.qm").arg(language))))
            << language.toStdString();
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(PageText("{caption}Delete"), expected);
        EXPECT_FALSE(PageText("Add Computer").isEmpty());
        EXPECT_EQ(OpBtnText(*FindOpBtn(OPBTN_VIEW_LOGS)) == "View Logs", language == "en");
        QCoreApplication::removeTranslator(&translator);
    }
    EXPECT_EQ(PageText("{caption}Delete"), "{caption}Delete");   // no catalogue: the key
}

}  // namespace
