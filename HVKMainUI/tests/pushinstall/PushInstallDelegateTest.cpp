// The table delegate painted into an image: the hovered and pressed rows, the bottom line,
// the password dots; its editors, the end of an edit and the cursor over the cells whose
// click opens the help address.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>

#include "PushInstallColumns.h"
#include "PushInstallTableDelegate.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

namespace {

// Two rows with all the table's columns in a QTableWidget that these tests never show. Paint and
// Event call the delegate directly, as the view would, so results depend on the model and on the
// hover and press state the delegate keeps between calls.
struct Table {
    Table()
    {
        // Both counts come before the items, because setItem needs the row and column to exist.
        table.setColumnCount(PI_COLUMN_COUNT);
        table.setRowCount(2);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < PI_COLUMN_COUNT; ++column) {
                table.setItem(row, column, new QTableWidgetItem(column == PI_COL_PASSWORD ? "" : "x"));
            }
        }
        // setItemDelegate takes no ownership. The delegate is given the table itself, and the
        // cursor test reads the cursor from that same table.
        delegate = new CPushInstallTableDelegate(&table);
        table.setItemDelegate(delegate);
    }
    // The cell painted alone into an image of its size.
    QImage Paint(int row, int column, int width = 150, int height = 41)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        // White is what an unpainted pixel reads as; the check of the row without hover and the
        // search for stray text both rely on it.
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, height);
        delegate->paint(&painter, option, table.model()->index(row, column));
        return image;
    }
    void Event(QEvent::Type type, int row, int column)
    {
        QMouseEvent event(type, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QStyleOptionViewItem option;
        // The cell is named by the index alone: the position stays at 5,5 and the option's
        // rectangle is empty. The delegate must return false, so that the view still handles the
        // event itself.
        EXPECT_FALSE(delegate->editorEvent(&event, table.model(), option, table.model()->index(row, column)));
    }
    QTableWidget table;
    CPushInstallTableDelegate* delegate;
};

}  // namespace

TEST(PushInstallDelegate, HoverAndPressedRowsWithTheBarAndTheBottomLine)
{
    Table t;
    // Without text in either cell, no glyph can colour one of the sampled pixels.
    t.table.item(0, PI_COL_MACHINE)->setText(QString());
    t.table.item(0, PI_COL_STATE)->setText(QString());
    // The move is over the State cell, yet the Machine cell is painted as hovered: hover belongs
    // to the row, and the bar to its Machine cell. The bar covers x 0 to 3 and the fill starts at
    // 4; with a height of 41 the bottom line is at y 40.
    t.Event(QEvent::MouseMove, 0, PI_COL_STATE);
    QImage machine = t.Paint(0, PI_COL_MACHINE);
    EXPECT_EQ(QColor(machine.pixel(0, 10)), QColor(200, 230, 217)) << "hover accent";
    EXPECT_EQ(QColor(machine.pixel(3, 10)), QColor(200, 230, 217));
    EXPECT_EQ(QColor(machine.pixel(4, 10)), QColor(249, 249, 249)) << "hover fill";
    EXPECT_EQ(QColor(machine.pixel(60, 40)), QColor(222, 222, 222)) << "the line under the row";
    EXPECT_EQ(QColor(t.Paint(0, PI_COL_STATE).pixel(1, 10)), QColor(249, 249, 249)) << "no bar beside";
    EXPECT_EQ(QColor(t.Paint(1, PI_COL_MACHINE).pixel(1, 10)), QColor(Qt::white)) << "another row";

    // Row 0 is still hovered here, so this also checks which of the two states decides the
    // colours.
    t.Event(QEvent::MouseButtonPress, 0, PI_COL_STATE);
    machine = t.Paint(0, PI_COL_MACHINE);
    EXPECT_EQ(QColor(machine.pixel(1, 10)), QColor(75, 174, 178)) << "pressed accent wins";
    EXPECT_EQ(QColor(machine.pixel(10, 10)), QColor(241, 241, 241));
}

TEST(PushInstallDelegate, PasswordDotsFitTheColumnAndTheTextNeverShows)
{
    Table t;
    // Forty characters need far more room than the 130-pixel cell has, so the width limits the
    // number of dots.
    t.table.item(0, PI_COL_PASSWORD)->setText(QString(40, QLatin1Char('W')));
    const QImage image = t.Paint(0, PI_COL_PASSWORD, 130);
    // Dots are dark runs along the middle row; the first starts after the 10-pixel indent.
    int dots = 0;
    int first = -1;
    int last = -1;
    bool inDot = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool dark = qGray(image.pixel(x, 20)) < 128;
        // A dot is counted where light turns to dark, so first and last hold left edges.
        if (dark && !inDot) {
            ++dots;
            first = first < 0 ? x : first;
            last = x;
        }
        inDot = dark;
    }
    // The left edges are 10, 19, 28 and so on; the fourteenth is 10 + 13 * 9 = 127, and a
    // fifteenth would be at 136, beyond the width of 130.
    EXPECT_EQ(dots, 14) << "9-pixel steps from 10 while the left edge lies inside the 120 pixels";
    EXPECT_EQ(first, 10);
    EXPECT_LT(last, 129);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_GT(qGray(image.pixel(x, y)), 200) << "nothing but dots: no text at " << x << "," << y;
        }
    }
}

TEST(PushInstallDelegate, EditorsAndTheEndOfAnEdit)
{
    Table t;
    QStyleOptionViewItem option;
    QWidget parent;
    // The machine name cannot be edited in place, so its cell gets no editor.
    EXPECT_EQ(t.delegate->createEditor(&parent, option, t.table.model()->index(0, PI_COL_MACHINE)), nullptr);
    auto* user = qobject_cast<QLineEdit*>(t.delegate->createEditor(&parent, option, t.table.model()->index(0, PI_COL_USER)));
    auto* password =
        qobject_cast<QLineEdit*>(t.delegate->createEditor(&parent, option, t.table.model()->index(0, PI_COL_PASSWORD)));
    ASSERT_NE(user, nullptr);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(user->maxLength(), 127);
    EXPECT_EQ(password->maxLength(), 127);
    EXPECT_EQ(user->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(user->placeholderText(), CPushInstallTableDelegate::tr("Username"));
    EXPECT_EQ(password->placeholderText(), CPushInstallTableDelegate::tr("Password"));
    // QLineEdit cuts a text set from code at maxLength too: 200 characters become 127.
    user->setText(QString(200, QLatin1Char('u')));
    EXPECT_EQ(user->text().size(), 127);

    // This editor was opened for row 0 but is loaded from and stored to row 1: both calls go by
    // the index they are given.
    t.delegate->setEditorData(password, t.table.model()->index(1, PI_COL_PASSWORD));
    password->setText("new secret");
    t.delegate->setModelData(password, t.table.model(), t.table.model()->index(1, PI_COL_PASSWORD));
    EXPECT_EQ(t.table.item(1, PI_COL_PASSWORD)->text(), "new secret");

    // An edit ends for the row its editor was opened on: with no press at all (the keys opened
    // it), and with another row pressed or hovered since.
    QSignalSpy finished(t.delegate, &CPushInstallTableDelegate::sigEditFinish);
    // The signal is emitted by hand in place of a real loss of focus. The cast requires
    // createEditor to return a CQFLineEdit, not just any QLineEdit.
    emit static_cast<CQFLineEdit*>(user)->sigLoseFocus();
    t.Event(QEvent::MouseButtonPress, 1, PI_COL_USER);
    t.Event(QEvent::MouseMove, 1, PI_COL_USER);
    emit static_cast<CQFLineEdit*>(user)->sigLoseFocus();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0][0].toInt(), 0) << "before any press";
    EXPECT_EQ(finished[1][0].toInt(), 0) << "the edited row, not the pressed one";
    delete user;
    delete password;
}

TEST(PushInstallDelegate, PointingHandOnlyOverCellsInError)
{
    Table t;
    // False under Qt::UserRole is what marks a Details cell as being in error; row 1 gets a text
    // but no such mark.
    t.table.item(0, PI_COL_DETAILS)->setData(Qt::UserRole, false);
    t.table.item(1, PI_COL_DETAILS)->setText("Successful");
    t.Event(QEvent::MouseMove, 0, PI_COL_DETAILS);
    EXPECT_EQ(t.table.cursor().shape(), Qt::PointingHandCursor);
    t.Event(QEvent::MouseMove, 1, PI_COL_DETAILS);
    EXPECT_EQ(t.table.cursor().shape(), Qt::ArrowCursor);
    // Leaving the error cell sideways keeps the row the same, so the cursor has to follow the
    // column as well as the row.
    t.Event(QEvent::MouseMove, 0, PI_COL_DETAILS);
    t.Event(QEvent::MouseMove, 0, PI_COL_MACHINE);
    EXPECT_EQ(t.table.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(t.delegate->HoverRow(), 0);
}
