// The keyboard as a property of the library's widgets, through the window system: each test
// is one property, over every kind of widget it holds for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>

#include "hvktest/TabMoves.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFPopWnd.h"
#include "hvktest/GuiTest.h"

namespace {

// Keys reach the window that has the keyboard: on a loaded X server the focus can come to
// a window some time after it shows (no window manager gives it).
void TakeKeyboard(QWidget* window)
{
    window->show();
    window->activateWindow();
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return window->isActiveWindow(); }, hvktest::kAnswerMs))
        << "the window never took the keyboard";
}

enum class ViewKind { Table, Tree, TreeView };

const char* KindName(ViewKind kind)
{
    return kind == ViewKind::Table ? "CQFTableWidget" : kind == ViewKind::Tree ? "CQFTreeWidget" : "CQFTreeView";
}

// A field, a view of three rows whose second row holds a drop-down in its second cell (as the
// remote installation's version column does), and a button.
struct ViewWindow {
    QWidget window;
    QLineEdit* before = nullptr;
    QAbstractItemView* view = nullptr;
    QComboBox* cell = nullptr;
    CQFPushBtn* after = nullptr;

    explicit ViewWindow(ViewKind kind)
    {
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        layout->addWidget(before);
        if (kind == ViewKind::Table) {
            auto* table = new CQFTableWidget(3, 2, &window);
            for (int row = 0; row < 3; ++row) {
                table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("PC-%1").arg(row)));
            }
            view = table;
        } else if (kind == ViewKind::Tree) {
            auto* tree = new CQFTreeWidget(true, &window);
            tree->setColumnCount(2);
            for (int row = 0; row < 3; ++row) {
                new QTreeWidgetItem(tree, {QStringLiteral("PC-%1").arg(row)});
            }
            view = tree;
        } else {
            auto* tree = new CQFTreeView(&window);
            auto* model = new QStandardItemModel(3, 2, tree);
            for (int row = 0; row < 3; ++row) {
                model->setItem(row, 0, new QStandardItem(QStringLiteral("PC-%1").arg(row)));
            }
            tree->setModel(model);
            view = tree;
        }
        layout->addWidget(view);
        after = new CQFPushBtn(QStringLiteral("Proceed"), &window);
        layout->addWidget(after);
        // Made after the button, so that it comes after it in the window's order of focus,
        // as a drop-down added to a listed row does.
        cell = new QComboBox();
        cell->addItems({QStringLiteral("Latest"), QStringLiteral("Current")});
        view->setIndexWidget(view->model()->index(1, 1), cell);
        window.resize(420, 320);
    }
};

}  // namespace

// From the view itself and from the drop-down in one of its cells, Tab and Ctrl+Tab reach the
// button after it and Shift+Tab and Ctrl+Shift+Tab the field before it; the drop-down is no
// stop of Tab; the view shows the focus; the arrows move the current row, from the drop-down
// too; Enter on the row puts the focus into the drop-down and Escape gives it back to the view.
TEST(Keyboard, TabLeavesEveryKindOfViewAndTheArrowsMoveInsideIt)
{
    const auto& moves = hvktest::TabMoves();
    for (ViewKind kind : {ViewKind::Table, ViewKind::Tree, ViewKind::TreeView}) {
        for (bool fromCell : {false, true}) {
            for (const hvktest::TabMove& move : moves) {
                SCOPED_TRACE(std::string(KindName(kind)) + (fromCell ? ", from the drop-down, " : ", from the view, ") +
                             move.name);
                ViewWindow w(kind);
                TakeKeyboard(&w.window);
                w.view->setCurrentIndex(w.view->model()->index(1, 0));
                (fromCell ? static_cast<QWidget*>(w.cell) : w.view)->setFocus(Qt::OtherFocusReason);
                hvktest::UserKey(&w.window, move.key, move.modifiers);
                EXPECT_EQ(QApplication::focusWidget(), move.forward ? static_cast<QWidget*>(w.after) : w.before);
            }
        }
        SCOPED_TRACE(KindName(kind));
        ViewWindow w(kind);
        TakeKeyboard(&w.window);
        // Round the window by Tab: field, view, button, and back to the field; never the drop-down.
        w.before->setFocus(Qt::OtherFocusReason);
        QList<QWidget*> reached;
        for (int i = 0; i < 3; ++i) {
            hvktest::UserKey(&w.window, Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        EXPECT_EQ(reached, (QList<QWidget*>{w.view, w.after, w.before}));
        // The view shows that it has the keyboard: its picture differs once the focus moves on.
        hvktest::UserKey(&w.window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.view);
        const QImage focused = hvktest::Grab(w.view);
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(&w.window, QStringLiteral("keyboard-focus-in-%1").arg(KindName(kind))));
        }
        hvktest::UserKey(&w.window, Qt::Key_Tab);
        EXPECT_NE(hvktest::Grab(w.view), focused) << "the view looks the same without the focus";
        // Arrows inside the view.
        w.view->setFocus(Qt::OtherFocusReason);
        w.view->setCurrentIndex(w.view->model()->index(0, 0));
        hvktest::UserKey(&w.window, Qt::Key_Down);
        EXPECT_EQ(w.view->currentIndex().row(), 1);
        EXPECT_EQ(QApplication::focusWidget(), w.view);
        // Enter on the row with the drop-down: into it; Escape: back to the view, the window stays.
        hvktest::UserKey(&w.window, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), w.cell);
        hvktest::UserKey(&w.window, Qt::Key_Escape);
        EXPECT_EQ(QApplication::focusWidget(), w.view);
        // From the drop-down, Down moves the row and takes the focus back to the view.
        w.cell->setFocus(Qt::OtherFocusReason);
        hvktest::UserKey(&w.window, Qt::Key_Down);
        EXPECT_EQ(w.view->currentIndex().row(), 2);
        EXPECT_EQ(QApplication::focusWidget(), w.view);
        EXPECT_EQ(w.cell->currentIndex(), 0) << "the arrow moved the row, not the drop-down's choice";
    }
}

// The library's text box moves the focus on Tab and Ctrl+Tab (backwards with Shift) and types
// no tab character; only a box that asks for tabs keeps them.
TEST(Keyboard, TextEditPassesTabOnUnlessItAsksForTabs)
{
    const auto& moves = hvktest::TabMoves();
    for (const hvktest::TabMove& move : moves) {
        SCOPED_TRACE(move.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* edit = new CQFTextEdit(&window);
        auto* after = new CQFPushBtn(QStringLiteral("OK"), &window);
        layout->addWidget(before);
        layout->addWidget(edit);
        layout->addWidget(after);
        TakeKeyboard(&window);
        edit->setFocus(Qt::TabFocusReason);
        hvktest::UserKey(&window, move.key, move.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), move.forward ? static_cast<QWidget*>(after) : before);
        EXPECT_EQ(edit->toPlainText(), QString());
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CQFTextEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(new CQFPushBtn(QStringLiteral("OK"), &window));
    edit->setTabChangesFocus(false);
    TakeKeyboard(&window);
    edit->setFocus(Qt::TabFocusReason);
    hvktest::UserKey(&window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("\t")) << "a box that asks for tabs gets them";
}

// The row of tab titles is one stop of Tab that shows the focus; the arrows choose the enabled
// item after or before the focused one, as a click does.
TEST(Keyboard, TabHeaderTakesTheArrowsAndShowsTheFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* header = new CFocusTabHeader(&window);
    header->appendHeaderItem(QStringLiteral("Disk/Volume"), 0);
    header->appendHeaderItem(QStringLiteral("Partition"), 1);
    header->appendHeaderItem(QStringLiteral("File"), 2);
    header->setItemEnabled(1, false);
    header->setFocusItem(0);
    layout->addWidget(before);
    layout->addWidget(header);
    QSignalSpy changed(header, &CFocusTabHeader::sigFocusItemChanged);
    TakeKeyboard(&window);
    before->setFocus(Qt::OtherFocusReason);
    hvktest::UserKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), header);
    const QImage focused = hvktest::Grab(header);
    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, QStringLiteral("keyboard-focus-in-tab-header")));
    }
    hvktest::UserKey(&window, Qt::Key_Right);
    EXPECT_EQ(header->focusItem(), 2) << "the disabled item is passed over";
    hvktest::UserKey(&window, Qt::Key_Right);
    EXPECT_EQ(header->focusItem(), 2) << "the last stays";
    hvktest::UserKey(&window, Qt::Key_Left);
    EXPECT_EQ(header->focusItem(), 0);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 0);
    hvktest::UserKey(&window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_NE(hvktest::Grab(header), focused) << "the row looks the same without the focus";
}

// Enter confirms a pop-up: in a field it presses the window's confirm button (never a button
// beside the field, as "Browse..." is), on a button with the focus it presses that button;
// Escape cancels.
TEST(Keyboard, EnterPressesTheConfirmButtonAndEscapeCancels)
{
    struct Case {
        const char* name;
        int buttons;
        int confirm;
        const char* where;  // "field", "beside", "cancel"
        Qt::Key key;
        int result;         // 0: the window stays
        bool besidePressed;
    };
    const Case cases[] = {
        {"OK: Enter in the field", CQFPopWnd::BTN_OK | CQFPopWnd::BTN_CANCEL, CQFPopWnd::BTN_OK, "field", Qt::Key_Return,
         CQFPopWnd::BTN_OK, false},
        {"Confirm: Enter in the field", CQFPopWnd::BTN_CONFIRM | CQFPopWnd::BTN_CANCEL, CQFPopWnd::BTN_CONFIRM, "field",
         Qt::Key_Return, CQFPopWnd::BTN_CONFIRM, false},
        {"Yes: the keypad's Enter in the field", CQFPopWnd::BTN_YES | CQFPopWnd::BTN_NO, CQFPopWnd::BTN_YES, "field",
         Qt::Key_Enter, CQFPopWnd::BTN_YES, false},
        {"Enter on the button beside the field", CQFPopWnd::BTN_OK | CQFPopWnd::BTN_CANCEL, CQFPopWnd::BTN_OK, "beside",
         Qt::Key_Return, 0, true},
        {"Enter on Cancel", CQFPopWnd::BTN_OK | CQFPopWnd::BTN_CANCEL, CQFPopWnd::BTN_OK, "cancel", Qt::Key_Return,
         CQFPopWnd::BTN_CANCEL, false},
        {"Escape in the field", CQFPopWnd::BTN_OK | CQFPopWnd::BTN_CANCEL, CQFPopWnd::BTN_OK, "field", Qt::Key_Escape,
         CQFPopWnd::BTN_CANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQFPopWnd window;
        window.Init();
        window.SetWndFixedSize(QStringLiteral("enter-probe"), QSize(520, 200));
        auto* content = new QWidget();
        auto* row = new QHBoxLayout(content);
        auto* field = new QLineEdit(content);
        auto* beside = new CQFPushBtn(QStringLiteral("Browse..."), content);
        row->addWidget(field);
        row->addWidget(beside);
        window.AppendContent(content);
        window.AppendBtn(c.buttons);
        QSignalSpy besideClicked(beside, &QPushButton::clicked);
        bool stayed = false;
        hvktest::OnNextModal([&](CQFPopWnd* shown) {
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown->isActiveWindow(); }, hvktest::kAnswerMs))
                << "the window never took the keyboard";
            EXPECT_TRUE(shown->GetBtn(c.confirm)->isDefault());
            const QString where = QString::fromLatin1(c.where);
            QWidget* focus = where == QLatin1String("field")    ? static_cast<QWidget*>(field)
                             : where == QLatin1String("beside") ? static_cast<QWidget*>(beside)
                                                                : shown->GetBtn(CQFPopWnd::BTN_CANCEL);
            focus->setFocus(Qt::TabFocusReason);
            hvktest::UserKey(shown, c.key);
            stayed = !shown->IsEnded();
            if (stayed) {
                hvktest::UserClick(shown->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        });
        const int result = window.Run();
        EXPECT_EQ(stayed, c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(besideClicked.count(), c.besidePressed ? 1 : 0);
    }
}
