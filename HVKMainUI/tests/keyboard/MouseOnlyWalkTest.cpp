// The walk's own check that nothing is left to the mouse, on small windows: each kind of
// mouse-only control (a widget that handles clicks but takes no focus, a list that takes no
// focus, buttons a row shows only under the pointer, a tree whose delegate checks items on a
// click only) is named as such, and the same control made for keys is not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <functional>

#include "KeyboardWalk.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFViewKeys.h"
#include "hvktest/GuiTest.h"

namespace {

// A square that counts clicks; for keys it takes the focus and counts Space too.
class ClickBox : public QWidget {
public:
    explicit ClickBox(bool keys)
    {
        setObjectName(QStringLiteral("clickBox"));
        setFixedSize(40, 24);
        setFocusPolicy(keys ? Qt::StrongFocus : Qt::NoFocus);
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space) {
            ++clicks;
        } else {
            QWidget::keyPressEvent(event);
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::lightGray);
        if (hasFocus()) {
            PaintFocusRing(this, painter);
        }
    }
};

// Checks an item on a click (its own mark under role UserRole); for keys on Space too.
class CheckDelegate : public QStyledItemDelegate {
public:
    CheckDelegate(bool keys, QObject* parent) : QStyledItemDelegate(parent), m_keys(keys) {}
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                     const QModelIndex& index) override
    {
        const bool click = event->type() == QEvent::MouseButtonPress;
        const bool key = m_keys && event->type() == QEvent::KeyPress &&
                         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (!click && !key) {
            return false;
        }
        model->setData(index, !index.data(Qt::UserRole).toBool(), Qt::UserRole);
        return key;
    }

private:
    bool m_keys;
};

QStandardItemModel* Rows(QObject* parent, int count = 3)
{
    auto* model = new QStandardItemModel(parent);
    for (int row = 1; row <= count; ++row) {
        model->appendRow(new QStandardItem(QStringLiteral("PC-%1").arg(row)));
    }
    return model;
}

// A table whose rows show a Delete button only under the pointer (with keys: the library's
// row buttons).
QWidget* HoverRows(bool keys)
{
    auto* table = new CQFTableWidget(3, 2);
    table->setObjectName(QStringLiteral("hoverRows"));
    table->setMouseTracking(true);
    QList<QPushButton*> buttons;
    for (int row = 0; row < 3; ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("PC-%1").arg(row)));
        auto* remove = new CQFPushBtn(QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("rowDelete"));
        remove->hide();
        table->setCellWidget(row, 1, remove);
        buttons << remove;
        if (keys) {
            QFViewKeys::MarkRowButton(remove);
        }
    }
    auto show = [buttons](int shown) {
        for (int row = 0; row < buttons.size(); ++row) {
            buttons[row]->setVisible(row == shown);
        }
    };
    if (keys) {
        QFViewKeys::SetRowButtons(table, show);
    } else {
        QObject::connect(table, &QTableWidget::cellEntered, table, [show](int row, int) { show(row); });
    }
    return table;
}

struct Case {
    const char* name;
    const char* named;  // what the check names when the control is for the mouse only
    std::function<QWidget*(bool keys)> make;
};

const Case kCases[] = {
    {"a widget that handles clicks", "clickBox", [](bool keys) -> QWidget* { return new ClickBox(keys); }},
    {"a list that takes no focus", "rowList",
     [](bool keys) -> QWidget* {
         auto* list = new QListView();
         list->setObjectName(QStringLiteral("rowList"));
         list->setModel(Rows(list));
         list->setFocusPolicy(keys ? Qt::StrongFocus : Qt::NoFocus);
         if (keys) {
             QFViewKeys::Install(list);
         }
         return list;
     }},
    {"buttons a row shows under the pointer", "rowDelete", HoverRows},
    {"a tree whose delegate checks on a click", "checkTree",
     [](bool keys) -> QWidget* {
         auto* tree = new CQFTreeView();
         tree->setObjectName(QStringLiteral("checkTree"));
         tree->setModel(Rows(tree, 1));  // one item: the walk waits on each key that changes nothing
         tree->setItemDelegate(new CheckDelegate(keys, tree));
         return tree;
     }},
};

// The faults the walk finds in a window of a field, the control and a button.
QStringList FaultsOf(const Case& c, bool keys)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(c.make(keys));
    layout->addWidget(new CQFPushBtn(QStringLiteral("OK"), &window));
    window.resize(360, 300);
    window.show();
    window.activateWindow();
    if (!hvktest::ProcessUntil([&] { return window.isActiveWindow(); }, hvktest::kAnswerMs)) {
        ADD_FAILURE() << "the window never took the keyboard";
        return {};
    }
    field->setFocus(Qt::TabFocusReason);
    const keywalk::Round round = keywalk::GoRound(&window, false, 10, QStringLiteral("mouse-only"));
    EXPECT_TRUE(round.fault.isEmpty()) << round.fault.toStdString();
    return keywalk::MouseOnlyControls(&window, round.stops);
}

}  // namespace

TEST(MouseOnlyWalk, EachKindIsNamedAndTheSameMadeForKeysIsNot)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QStringList faults = FaultsOf(c, false);
        EXPECT_TRUE(faults.join(QLatin1Char('\n')).contains(QLatin1String(c.named)))
            << "not named: " << faults.join(QStringLiteral("; ")).toStdString();
        const QStringList mended = FaultsOf(c, true);
        EXPECT_TRUE(mended.isEmpty()) << mended.join(QStringLiteral("; ")).toStdString();
    }
}
