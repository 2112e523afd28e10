// The title bar: fitting the buttons into the box, the Groups page's buttons, disabling,
// the caption and the drop-down of the hidden buttons, a press that a refresh of the bar
// comes between.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolTip>
#include <QWindow>
#include <QtTest/QTest>

#include "OpBtnId.h"
#include "RightTitle.h"
#include "facelib/QFButtons.h"
#include "facelib/QFMenu.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"

namespace {

constexpr int kFourButtons = OPBTN_ADD_COMPUTER | OPBTN_DEPLOY_TASK | OPBTN_NEW_GROUP | OPBTN_EXECUTE_NOW;

class FourButtonTitle : public CRightTitle {
public:
    FourButtonTitle()
    {
        Init(kFourButtons);
        for (CQFToolButton* button : GetVisibleToolBtns())
            button->setFixedWidth(80);
        SetOperationMask(kFourButtons);
        hvktest::ProcessPosted();
    }
};

QList<int> HiddenIds(CRightTitle& title)
{
    QList<int> ids;
    for (CQFToolButton* button : title.GetVisibleToolBtns()) {
        if (button->isHidden())
            ids << button->GetBtnID();
    }
    return ids;
}

TEST(RightTitleTest, ButtonsThatDoNotFitGoBehindTheShrinkButton)
{
    FourButtonTitle title;
    ASSERT_EQ(title.GetVisibleToolBtns().size(), 4);
    const int fourth = title.GetVisibleToolBtns()[3]->GetBtnID();

    title.LayoutToolBtns(QSize(300, 70));   // 90, 175, 260 fit; 345 does not
    EXPECT_EQ(HiddenIds(title), QList<int>({fourth}));
    EXPECT_FALSE(title.ShrinkButton()->isHidden());
    EXPECT_EQ(title.OverflowButtons().size(), 1);

    title.LayoutToolBtns(QSize(400, 70));   // everything fits again
    EXPECT_TRUE(HiddenIds(title).isEmpty());
    EXPECT_TRUE(title.ShrinkButton()->isHidden());

    title.LayoutToolBtns(QSize(85, 70));    // narrower than the first button and the margin
    EXPECT_EQ(HiddenIds(title).size(), 4);
    EXPECT_FALSE(title.ShrinkButton()->isHidden());
    EXPECT_EQ(title.OverflowButtons().size(), 4);
}

TEST(RightTitleTest, GroupTitleMakesSeventeenButtonsAndShowsTheDefaultGroups)
{
    CGroupTitle title;
    EXPECT_EQ(title.ToolButtonCount(), 17);
    // Every button a selection in the default group can offer, in its place; those of the
    // group alone enabled.
    EXPECT_EQ(title.GetOperationMask(), 0x401FBDC);
    QList<int> shown;
    QList<int> enabled;
    for (int i = 0; i < OpBtnCount(); ++i) {
        CQFToolButton* button = title.GetToolBtn(OpBtnTable()[i].bit);
        if (button && !button->isHidden())
            shown << button->GetBtnID();
        if (button && button->isEnabled() && (button->GetBtnID() & title.GetOperationMask()))
            enabled << button->GetBtnID();
    }
    EXPECT_EQ(shown.size(), 14);
    EXPECT_EQ(enabled, QList<int>({OPBTN_ADD_COMPUTER, OPBTN_ADD_MULTI_COMPUTER, OPBTN_DEPLOY_TASK, OPBTN_NEW_GROUP}));
    EXPECT_EQ(title.GetToolBtn(OPBTN_DELETE_TASK), nullptr);
    EXPECT_EQ(title.GetToolBtn(OPBTN_ADD_COMPUTER)->text(), "Add Computer");
    EXPECT_EQ(title.GetToolBtn(OPBTN_ADD_COMPUTER)->toolTip(), "Add computer to management console");
    EXPECT_EQ(title.height(), 70);

    title.SetOperationMask(OPBTN_EXECUTE_NOW | OPBTN_EDIT_TASK);
    EXPECT_TRUE(title.GetToolBtn(OPBTN_ADD_COMPUTER)->isHidden());
    EXPECT_FALSE(title.GetToolBtn(OPBTN_EDIT_TASK)->isHidden());
}

// Fourteen buttons do not fit with their texts where the console's usual width leaves the bar
// (about 600 pixels beside a caption): they show their pictures, each its name in its tool tip,
// and none goes to the drop-down until even the pictures do not fit.
TEST(RightTitleTest, GroupTitleShowsPicturesAloneBeforeAnyButtonGoesToTheDropDown)
{
    CGroupTitle title;
    const QList<CQFToolButton*> buttons = title.GetVisibleToolBtns();
    ASSERT_EQ(buttons.size(), 14);
    auto textsShown = [&] {
        int shown = 0;
        for (CQFToolButton* button : buttons)
            shown += button->IsTextShown() ? 1 : 0;
        return shown;
    };
    const struct {
        int width;
        int textsShown;
        int overflow;
    } cases[] = {{1600, 14, 0}, {600, 0, 0}, {300, 0, 7}, {1600, 14, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        title.doRefreshToolBtns();
        title.LayoutToolBtns(QSize(c.width, 70));
        EXPECT_EQ(textsShown(), c.textsShown);
        EXPECT_EQ(title.OverflowButtons().size(), c.overflow);
        EXPECT_EQ(title.ShrinkButton()->isHidden(), c.overflow == 0);
        for (CQFToolButton* button : buttons) {
            EXPECT_EQ(button->sizeHint(), button->SizeFor(c.textsShown > 0));
            EXPECT_EQ(button->accessibleName(), button->text());
        }
    }
    // Narrower than the fourteen pictures: the task rows' operations leave first.
    title.doRefreshToolBtns();
    title.LayoutToolBtns(QSize(300, 70));
    for (CQFToolButton* button : title.OverflowButtons()) {
        EXPECT_NE(button->GetBtnID() & (OPBTN_EXECUTE_NOW | OPBTN_EDIT_TASK | OPBTN_DISABLE | OPBTN_ENABLE |
                                        OPBTN_UNDEPLOY_TASK | OPBTN_VIEW_LOGS | OPBTN_COMPUTER_INFO),
                  0)
            << button->text().toStdString();
    }

    // A picture alone names itself when the pointer rests on it.
    title.LayoutToolBtns(QSize(600, 70));
    title.resize(700, 70);
    title.show();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return title.windowHandle() && title.windowHandle()->isExposed(); },
                                      hvktest::kAnswerMs));
    CQFToolButton* add = title.GetToolBtn(OPBTN_ADD_MULTI_COMPUTER);
    ASSERT_TRUE(add->isVisible());
    ASSERT_FALSE(add->IsTextShown());
    QHelpEvent help(QEvent::ToolTip, add->rect().center(), add->mapToGlobal(add->rect().center()));
    QCoreApplication::sendEvent(add, &help);
    ASSERT_TRUE(hvktest::ProcessUntil([] { return QToolTip::isVisible(); }, hvktest::kAnswerMs));
    EXPECT_EQ(QToolTip::text(), "Add Multiple Computer\nAdd multiple computers to management console");
    QToolTip::hideText();

    // The page's width at the console's usual size, beside the longest caption the bar shows:
    // every picture still in the bar.
    title.SetCaption(QString(200, QLatin1Char('W')), QStringLiteral("A description"));
    title.resize(945, 70);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return title.ButtonBox()->width() < 945 - 250; }, hvktest::kAnswerMs));
    title.doRefreshToolBtns();
    EXPECT_TRUE(title.OverflowButtons().isEmpty()) << title.ButtonBox()->width();
    EXPECT_EQ(textsShown(), 0);
}

TEST(RightTitleTest, DisablingSequence)
{
    CGroupTitle title;
    auto disabled = [&title]() {
        QList<int> ids;
        for (int i = 0; i < OpBtnCount(); ++i) {
            CQFToolButton* button = title.GetToolBtn(OpBtnTable()[i].bit);
            if (button && !button->isEnabled()) {
                ids << button->GetBtnID();
                EXPECT_EQ(button->state(), CBtnObj::STATE_DISABLED);
            } else if (button) {
                EXPECT_EQ(button->state(), CBtnObj::STATE_NORMAL);
            }
        }
        return ids;
    };
    title.SetToolBtnsDisabled(OPBTN_ENABLE, true);
    EXPECT_EQ(disabled(), QList<int>({OPBTN_ENABLE}));
    title.SetToolBtnsDisabled(OPBTN_EXECUTE_NOW, true);   // exactly the mask ends disabled
    EXPECT_EQ(disabled(), QList<int>({OPBTN_EXECUTE_NOW}));
    title.SetToolBtnsDisabled(OPBTN_ENABLE | OPBTN_DISABLE, true);
    title.SetToolBtnsDisabled(OPBTN_DISABLE, false);        // enables those, leaves the rest
    EXPECT_EQ(disabled(), QList<int>({OPBTN_ENABLE}));
    title.SetToolBtnsDisabled(OPBTN_DELETE_TASK, true);     // a bit without a button: all enabled
    EXPECT_TRUE(disabled().isEmpty());
}

TEST(RightTitleTest, CaptionElidesWithTheFullTextAsToolTip)
{
    CRightTitle before;
    before.SetCaption("no bar yet", "nothing");   // before Init: nothing happens
    EXPECT_EQ(before.CaptionLabel(), nullptr);

    CGroupTitle title;
    title.SetCaption("Default Group", "");
    EXPECT_TRUE(title.CaptionLabel()->text().contains(">Default Group<"));
    EXPECT_TRUE(title.CaptionLabel()->text().contains("color=#262626"));
    EXPECT_TRUE(title.CaptionLabel()->toolTip().isEmpty());
    EXPECT_TRUE(title.DescriptionLabel()->isHidden());

    const QString longTitle = QString("Computers of the accounting department ").repeated(4);
    title.SetCaption(longTitle, "3 computers");
    EXPECT_EQ(title.CaptionLabel()->toolTip(), longTitle);
    EXPECT_TRUE(title.CaptionLabel()->text().contains(QChar(0x2026)));
    EXPECT_FALSE(title.DescriptionLabel()->isHidden());
    EXPECT_TRUE(title.DescriptionLabel()->text().contains(">3 computers<"));
    EXPECT_TRUE(title.DescriptionLabel()->toolTip().isEmpty());

    // Names come from outside: they show as written, never as markup.
    title.SetCaption("<b>x</b>", "");
    EXPECT_TRUE(title.CaptionLabel()->text().contains("&lt;b&gt;x&lt;/b&gt;"));
}

TEST(RightTitleTest, DropDownListsHiddenButtonsWithTheirMenuPictures)
{
    FourButtonTitle title;
    title.LayoutToolBtns(QSize(85, 70));
    const QList<CQFToolButton*> hidden = title.OverflowButtons();
    ASSERT_EQ(hidden.size(), 4);
    hidden[1]->setEnabled(false);

    QSignalSpy clicks(&title, &CRightTitle::sigTitleBtnClicked);
    CQFMenu* menu = title.BuildOverflowMenu();
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i]->text(), hidden[i]->text());
        EXPECT_EQ(entries[i]->data().toInt(), hidden[i]->GetBtnID());
        EXPECT_EQ(entries[i]->isEnabled(), hidden[i]->isEnabled());
    }
    const QString own = hidden[0]->icon();
    ASSERT_TRUE(own.endsWith(".png"));
    EXPECT_EQ(CRightTitle::OverflowPicture(hidden[0]), own.left(own.size() - 4) + "_menu.png");
    EXPECT_EQ(CRightTitle::OverflowPicture(hidden[1]), hidden[1]->icon());

    entries[2]->trigger();
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), hidden[2]->GetBtnID());
    EXPECT_EQ(clicks.at(0).at(1).toString(), "");
    delete menu;

    // A button click and a click on the free area.
    QSignalSpy space(&title, &CRightTitle::sigSpaceRegionClicked);
    title.on_toolbtn_clicked(OPBTN_NEW_GROUP);
    EXPECT_EQ(clicks.count(), 2);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&title, &release);
    EXPECT_EQ(space.count(), 1);
}

// The page sets the bar's buttons again at each refresh (a merge of changed rows, a selection),
// which may come while a person holds a button down. A button that stays must still take the
// release as its click; a button the refresh takes away takes none.
TEST(RightTitleTest, RefreshBetweenPressAndReleaseKeepsTheClickOfAButtonThatStays)
{
    constexpr int kDefaultMask = OPBTN_ADD_COMPUTER | OPBTN_ADD_MULTI_COMPUTER | OPBTN_DEPLOY_TASK | OPBTN_NEW_GROUP;
    const struct {
        const char* name;
        int maskAfter;
        int clicks;
    } cases[] = {
        {"the same buttons again", kDefaultMask, 1},
        {"the pressed button taken away", kDefaultMask & ~OPBTN_ADD_COMPUTER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGroupTitle title;
        title.resize(900, 70);
        title.show();
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return title.windowHandle() && title.windowHandle()->isExposed(); },
                                          hvktest::kAnswerMs));
        title.SetOperationMask(kDefaultMask);
        hvktest::ProcessPosted();
        CQFToolButton* add = title.GetToolBtn(OPBTN_ADD_COMPUTER);
        ASSERT_TRUE(add && add->isVisible());
        const QPoint at = add->mapTo(&title, add->rect().center());
        QSignalSpy clicks(&title, &CRightTitle::sigTitleBtnClicked);

        // Press and release through the window system's path, the refresh between them.
        QTest::mouseMove(title.windowHandle(), at);
        QTest::mousePress(title.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        title.SetOperationMask(c.maskAfter);
        hvktest::ProcessPosted();
        QTest::mouseRelease(title.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();

        ASSERT_EQ(clicks.count(), c.clicks);
        if (c.clicks > 0) {
            EXPECT_EQ(clicks.at(0).at(0).toInt(), OPBTN_ADD_COMPUTER);
        }
    }
}

}  // namespace
