// The keys of the library's views for what a mouse user does on a row, through the window
// system: F2 edits the current cell and Enter goes to the row's cell widget; the buttons a
// row shows under the pointer show for the current row too and are stops of Tab from the
// view; in a tree Right and + open a node, Left and - close it, and Space checks an item,
// whether the model or the view's delegate keeps the check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <functional>

#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFViewKeys.h"
#include "hvktest/GuiTest.h"

namespace {

void TakeKeyboard(QWidget* window)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->isActiveWindow(); }, hvktest::kAnswerMs))
        << "the window never took the keyboard";
}

QWidget* Focus() { return QApplication::focusWidget(); }

// A field, a table of three rows (a name to edit, a drop-down, the row's two buttons shown
// only for the row in hand), and a button.
struct RowsWindow {
    QList<QPair<CQFPushBtn*, CQFPushBtn*>> buttons;
    QStringList pressed;
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    CQFTableWidget* table = new CQFTableWidget(3, 3, &window);
    CQFPushBtn* after = new CQFPushBtn(QStringLiteral("Proceed"), &window);

    RowsWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(table);
        layout->addWidget(after);
        table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        table->setColumnWidth(2, 200);
        for (int row = 0; row < 3; ++row) {
            table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("user%1").arg(row)));
            auto* combo = new QComboBox();
            combo->addItems({QStringLiteral("Latest"), QStringLiteral("Current")});
            table->setCellWidget(row, 1, combo);
            auto* cell = new QWidget();
            auto* box = new QHBoxLayout(cell);
            box->setContentsMargins(0, 0, 0, 0);
            auto* apply = new CQFPushBtn(QStringLiteral("Apply to All"), cell);
            auto* remove = new CQFPushBtn(QStringLiteral("Delete"), cell);
            for (CQFPushBtn* button : {apply, remove}) {
                button->hide();
                QFViewKeys::MarkRowButton(button);
                box->addWidget(button);
                QObject::connect(button, &QPushButton::clicked, [this, button, row] {
                    pressed << QStringLiteral("%1 %2").arg(button->text()).arg(row);
                });
            }
            table->setCellWidget(row, 2, cell);
            buttons << qMakePair(apply, remove);
        }
        QFViewKeys::SetRowButtons(table, [this](int shown) {
            for (int row = 0; row < buttons.size(); ++row) {
                buttons[row].first->setVisible(row == shown);
                buttons[row].second->setVisible(row == shown);
            }
        });
        window.resize(560, 320);
    }

    // The rows whose buttons show.
    QList<int> Shown() const
    {
        QList<int> rows;
        for (int row = 0; row < buttons.size(); ++row) {
            if (buttons[row].first->isVisible() || buttons[row].second->isVisible()) {
                rows << row;
            }
        }
        return rows;
    }
};

}  // namespace

// F2 on an editable cell opens it for typing (the view's own edit trigger), on a cell that is
// not editable it enters the row's drop-down as Enter does; Escape comes back to the view.
TEST(ViewKeys, F2EditsTheCellEnterGoesToTheCellWidget)
{
    RowsWindow w;
    w.table->item(2, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    TakeKeyboard(&w.window);
    w.table->setFocus(Qt::TabFocusReason);
    w.table->setCurrentCell(1, 0);
    hvktest::UserKey(&w.window, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(Focus());
    ASSERT_NE(editor, nullptr) << "F2 on an editable cell: the focus is on "
                               << (Focus() ? Focus()->metaObject()->className() : "nothing");
    EXPECT_TRUE(w.table->isAncestorOf(editor));
    hvktest::UserType(editor, QStringLiteral("X"));
    hvktest::UserKey(&w.window, Qt::Key_Return);
    EXPECT_EQ(w.table->item(1, 0)->text(), QStringLiteral("X"));
    EXPECT_EQ(Focus(), w.table);

    hvktest::UserKey(&w.window, Qt::Key_Return);
    EXPECT_EQ(Focus(), w.table->cellWidget(1, 1)) << "Enter goes to the row's drop-down";
    hvktest::UserKey(&w.window, Qt::Key_Escape);
    EXPECT_EQ(Focus(), w.table);

    w.table->setCurrentCell(2, 0);
    hvktest::UserKey(&w.window, Qt::Key_F2);
    EXPECT_EQ(Focus(), w.table->cellWidget(2, 1)) << "F2 on a cell that is not editable enters the row";
}

// The buttons a row shows under the pointer show for the current row while the keyboard is in
// the view; Tab goes view, the row's buttons left to right, the next control; Shift+Tab comes
// back the same way; the arrows take the buttons to the new current row; Space presses one.
// Without the keyboard in the view, only the row under the pointer shows them.
TEST(ViewKeys, RowButtonsShowForTheCurrentRowAndAreStopsOfTab)
{
    RowsWindow w;
    TakeKeyboard(&w.window);
    EXPECT_TRUE(w.Shown().isEmpty());
    w.before->setFocus(Qt::TabFocusReason);
    QList<QWidget*> forth;
    for (int i = 0; i < 4; ++i) {
        hvktest::UserKey(&w.window, Qt::Key_Tab);
        forth << Focus();
    }
    EXPECT_EQ(forth, (QList<QWidget*>{w.table, w.buttons[0].first, w.buttons[0].second, w.after}));
    EXPECT_TRUE(w.Shown().isEmpty()) << "the keyboard left the view: no row in hand";
    QList<QWidget*> back;
    for (int i = 0; i < 4; ++i) {
        hvktest::UserKey(&w.window, Qt::Key_Backtab, Qt::ShiftModifier);
        back << Focus();
    }
    EXPECT_EQ(back, (QList<QWidget*>{w.buttons[0].second, w.buttons[0].first, w.table, w.before}));

    hvktest::UserKey(&w.window, Qt::Key_Tab);
    ASSERT_EQ(Focus(), w.table);
    EXPECT_EQ(w.Shown(), QList<int>{0});
    hvktest::UserKey(&w.window, Qt::Key_Down);
    EXPECT_EQ(w.Shown(), QList<int>{1});
    EXPECT_EQ(QFViewKeys::RowButtonsRow(w.table), 1);
    hvktest::UserKey(&w.window, Qt::Key_Tab);
    hvktest::UserKey(&w.window, Qt::Key_Tab);
    ASSERT_EQ(Focus(), w.buttons[1].second);
    hvktest::UserKey(&w.window, Qt::Key_Space);
    EXPECT_EQ(w.pressed, QStringList{QStringLiteral("Delete 1")});
    // Escape from a button goes back to its row.
    hvktest::UserKey(&w.window, Qt::Key_Escape);
    EXPECT_EQ(Focus(), w.table);

    // The pointer: with the keyboard elsewhere, the row under it.
    w.after->setFocus(Qt::TabFocusReason);
    hvktest::ProcessPosted();
    EXPECT_TRUE(w.Shown().isEmpty());
    hvktest::UserMove(w.table->viewport(), w.table->visualRect(w.table->model()->index(2, 0)).center());
    EXPECT_EQ(w.Shown(), QList<int>{2});
    hvktest::UserMove(w.after);
    EXPECT_TRUE(w.Shown().isEmpty());
}

namespace {

// A delegate that keeps a check mark and lists a node's children itself (as a network
// browser lists a workgroup's computers when it is opened), on a click or on the keys the
// view hands it.
class ListingDelegate : public QStyledItemDelegate {
public:
    ListingDelegate(QTreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                     const QModelIndex& index) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* standard = static_cast<QStandardItemModel*>(model);
        QStandardItem* item = standard->itemFromIndex(index);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            item->setData(!item->data(Qt::UserRole).toBool(), Qt::UserRole);
            return true;
        }
        const bool opening = key == Qt::Key_Right || key == Qt::Key_Plus;
        if ((opening || key == Qt::Key_Left || key == Qt::Key_Minus) && m_tree->isExpanded(index) != opening) {
            if (opening && item->rowCount() == 0) {
                item->appendRow(new QStandardItem(QStringLiteral("PC-1")));
            }
            m_tree->setExpanded(index, opening);
            return true;
        }
        return false;
    }

private:
    QTreeView* m_tree;
};

}  // namespace

// In a tree, Right and + open the current node and Left and - close it, the delegate first
// (it lists the node's children); Right on an open node goes to its first child and Left back
// to the node. Space checks an item through the model (a check box) or the delegate.
TEST(ViewKeys, TreeOpensClosesAndChecksByKeys)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new CQFTreeView(&window);
    layout->addWidget(tree);
    auto* model = new QStandardItemModel(tree);
    auto* group = new QStandardItem(QStringLiteral("Workgroup"));
    auto* box = new QStandardItem(QStringLiteral("Checked by the model"));
    box->setCheckable(true);
    model->appendRow(group);
    model->appendRow(box);
    tree->setModel(model);
    tree->setItemDelegateForRow(0, new ListingDelegate(tree));
    TakeKeyboard(&window);
    tree->setFocus(Qt::TabFocusReason);
    tree->setCurrentIndex(group->index());

    for (Qt::Key open : {Qt::Key_Right, Qt::Key_Plus}) {
        for (Qt::Key close : {Qt::Key_Left, Qt::Key_Minus}) {
            SCOPED_TRACE(std::to_string(open) + " / " + std::to_string(close));
            hvktest::UserKey(&window, open);
            EXPECT_TRUE(tree->isExpanded(group->index()));
            EXPECT_EQ(group->rowCount(), 1) << "the delegate listed the node's children";
            EXPECT_EQ(tree->currentIndex(), group->index());
            hvktest::UserKey(&window, close);
            EXPECT_FALSE(tree->isExpanded(group->index()));
        }
    }
    hvktest::UserKey(&window, Qt::Key_Right);
    hvktest::UserKey(&window, Qt::Key_Right);
    EXPECT_EQ(tree->currentIndex(), group->child(0)->index()) << "Right on an open node: its first child";
    hvktest::UserKey(&window, Qt::Key_Left);
    EXPECT_EQ(tree->currentIndex(), group->index()) << "Left on a child: its node";

    hvktest::UserKey(&window, Qt::Key_Space);
    EXPECT_TRUE(group->data(Qt::UserRole).toBool()) << "Space: the delegate's check";
    tree->setCurrentIndex(box->index());
    hvktest::UserKey(&window, Qt::Key_Space);
    EXPECT_EQ(box->checkState(), Qt::Checked) << "Space: the model's check";
    hvktest::UserKey(&window, Qt::Key_Space);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}
