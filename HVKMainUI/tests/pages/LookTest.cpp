// The look of lists and tables, painted into images: row backgrounds, the selection bar, the
// bottom line, the row height, sort arrows, separators, password dots and the editors.
#include <gtest/gtest.h>

#include <QFrame>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "ListHeader.h"
#include "ListItemDelegate.h"
#include "ListSyncUI.h"
#include "facelib/QFEvtLoop.h"
#include "PageLook.h"
#include "TableHeader.h"
#include "TableWgtDelegate.h"
#include "TreeListStyle.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// Light enough to count as background for IsDark, yet unlike the row colours, so a pixel that
// still has it was left alone by the delegate.
const QColor kGround(200, 210, 220);   // what the cell is painted over (light)

// Calls the delegate directly, without showing the view. The option is built by hand, so the
// delegate sees only the fields set here, and State_Enabled is added to whatever state the test
// passes. The cell starts at (0, 0), which makes image coordinates and cell coordinates the same.
QImage PaintCell(QAbstractItemDelegate& delegate, QWidget* view, const QModelIndex& index, QSize size,
                 QStyle::State state)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Without this fill, whatever the delegate leaves
    // unpainted would give random results.
    image.fill(kGround);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.state = state | QStyle::State_Enabled;
    option.decorationSize = QSize(16, 16);
    option.font = view->font();
    option.widget = view;
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

// The ground has a grey value of 208 and the grey row colours and bottom lines are lighter still,
// so on unselected rows just text and dots fall below 140.
bool IsDark(QRgb pixel) { return qGray(pixel) < 140; }

// The x of the first dark pixel in the middle band of the image, -1 when none.
int FirstDarkColumn(const QImage& image)
{
    // Columns are the outer loop, so the first hit is the leftmost one. The band leaves out the
    // bottom line: for a height of 36 it covers rows 12 to 23.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y) {
            if (IsDark(image.pixel(x, y)))
                return x;
        }
    }
    return -1;
}

// Runs of dark pixels along one pixel row.
int DarkRuns(const QImage& image, int y)
{
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool dark = IsDark(image.pixel(x, y));
        if (dark && !inRun)
            ++runs;
        // A run is counted where it begins, so dark, dark, light, dark gives 2. Two shapes that
        // touch in this row count as one.
        inRun = dark;
    }
    return runs;
}

// One top-level row with one child, enough to compare how the delegate treats the two levels. The
// tree owns both items.
class ListLookTest : public ::testing::Test {
protected:
    QTreeWidget tree;
    CListItemDelegate delegate;
    QTreeWidgetItem* row = nullptr;
    QTreeWidgetItem* child = nullptr;

    void SetUp() override
    {
        tree.setColumnCount(4);
        row = new QTreeWidgetItem(&tree, QStringList({"PC-ONE", "Tasks", "x", "y"}));
        child = new QTreeWidgetItem(row, QStringList({"", "Nightly"}));
        // This role holds the secondary text, which SecondaryTextFollowsATaskNameThatFits looks
        // for behind the name.
        child->setData(1, Qt::UserRole + 1, "(running)");
    }
    // Finds the index by position. A child's index hangs on its parent's index in column 0,
    // whatever column is asked for. It handles two levels only, since the parent is looked up
    // among the top-level items.
    QModelIndex Index(QTreeWidgetItem* item, int column)
    {
        QTreeWidgetItem* parent = item->parent();
        const QModelIndex parentIndex = parent ? tree.model()->index(tree.indexOfTopLevelItem(parent), 0) : QModelIndex();
        // This is a position and hides the fixture's item of the same name within the method.
        const int row = parent ? parent->indexOfChild(item) : tree.indexOfTopLevelItem(item);
        return tree.model()->index(row, column, parentIndex);
    }
};

TEST_F(ListLookTest, RowBackgroundsBarAndBottomLine)
{
    // With a height of 36 the bottom line is pixel row 35. The background is probed at y 5 and x
    // 150, away from the short text at the left.
    const QSize size(200, 36);
    const QImage selected = PaintCell(delegate, &tree, Index(row, 0), size, QStyle::State_Selected);
    // The bar covers x 0 to 3, so 3 is its last column and 4 must already show the row background.
    EXPECT_EQ(QColor(selected.pixel(1, 18)), PageAccentColor());      // the 4-pixel bar
    EXPECT_EQ(QColor(selected.pixel(3, 18)), PageAccentColor());
    EXPECT_EQ(QColor(selected.pixel(4, 5)), QColor(241, 241, 241));
    EXPECT_EQ(QColor(selected.pixel(150, 5)), QColor(241, 241, 241));
    EXPECT_EQ(QColor(selected.pixel(150, 35)), QColor(221, 221, 221));  // the bottom line

    const QImage hovered = PaintCell(delegate, &tree, Index(row, 0), size, QStyle::State_MouseOver);
    EXPECT_EQ(QColor(hovered.pixel(1, 18)), QColor(252, 252, 252));    // no bar
    EXPECT_EQ(QColor(hovered.pixel(150, 5)), QColor(252, 252, 252));
    EXPECT_EQ(QColor(hovered.pixel(150, 35)), QColor(221, 221, 221));

    // A column other than the first, probed at x 1 as well, shows that the bottom line reaches the
    // left edge of the cell.
    const QImage plain = PaintCell(delegate, &tree, Index(row, 2), size, QStyle::State_None);
    EXPECT_EQ(QColor(plain.pixel(150, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(plain.pixel(1, 35)), QColor(221, 221, 221));

    QStyleOptionViewItem option;
    option.font = tree.font();
    EXPECT_EQ(delegate.sizeHint(option, Index(row, 0)).height(), 36);
    EXPECT_EQ(delegate.sizeHint(option, Index(child, 1)).height(), 36);
}

TEST_F(ListLookTest, TextStartsAfterThePicture)
{
    const QSize size(200, 36);
    // The text begins at about 9 pixels. The range up to 11 allows for the blank edge of the glyph
    // and for smoothing, which differ between fonts.
    row->setText(0, "WWW");
    const int plain = FirstDarkColumn(PaintCell(delegate, &tree, Index(row, 0), size, QStyle::State_None));
    EXPECT_GE(plain, 9);
    EXPECT_LE(plain, 11);
    // The picture does not exist, so nothing dark is drawn for it, but its room must still be
    // kept. The text moves by 21 pixels: 16 for the decoration width set in PaintCell and 5 more.
    row->setData(0, Qt::UserRole + 17, Util::getResFullPath("../res/no-such-picture.png"));
    const int withPicture = FirstDarkColumn(PaintCell(delegate, &tree, Index(row, 0), size, QStyle::State_None));
    EXPECT_EQ(withPicture - plain, 5 + 16);
}

TEST_F(ListLookTest, SecondaryTextFollowsATaskNameThatFits)
{
    // Counts pixels whose green and blue both exceed red by more than 50. Grey text has nearly
    // equal channels and the ground differs by just 10 and 20, so neither counts. The last pixel
    // row, the bottom line, is left out.
    auto accentPixels = [](const QImage& image, int fromX) {
        int count = 0;
        for (int x = fromX; x < image.width(); ++x) {
            for (int y = 0; y < image.height() - 1; ++y) {
                const QColor c(image.pixel(x, y));
                if (c.green() > c.red() + 50 && c.blue() > c.red() + 50)
                    ++count;
            }
        }
        return count;
    };
    // The name starts at 9 and is measured in a 14-pixel font. Counting from its end on proves
    // that the coloured pixels lie behind the name and not in it.
    const int nameEnd = 9 + hvktest::TextWidth([] {
                            QFont font;
                            font.setPixelSize(14);
                            return font;
                        }(),
                                                "Nightly");
    const QImage fits = PaintCell(delegate, &tree, Index(child, 1), QSize(300, 36), QStyle::State_None);
    EXPECT_GT(accentPixels(fits, nameEnd), 0);
    // At 155 characters the name cannot fit into 300 pixels. The secondary text must then vanish
    // altogether, so the count covers the whole width from 0.
    child->setText(1, QString("Nightly backup of every volume ").repeated(5));
    const QImage cut = PaintCell(delegate, &tree, Index(child, 1), QSize(300, 36), QStyle::State_None);
    EXPECT_EQ(accentPixels(cut, 0), 0);
}

// The arrow needs a count above 0 in UserRole, column 1 and a top-level row; the test breaks one
// condition at a time. The option and the index stay the same when the row is expanded, so the
// change from down to up must come from the tree's own state.
TEST_F(ListLookTest, ExpandArrowAfterACountFollowsTheExpansion)
{
    QStyleOptionViewItem option;
    option.widget = &tree;
    EXPECT_TRUE(CListItemDelegate::ExpandArrowFor(option, Index(row, 1)).isEmpty());   // no count
    row->setData(1, Qt::UserRole, 0);
    EXPECT_TRUE(CListItemDelegate::ExpandArrowFor(option, Index(row, 1)).isEmpty());
    row->setData(1, Qt::UserRole, 3);
    // Column 2 gets the same count, so that its missing arrow is due to the column and not to a
    // missing value.
    row->setData(2, Qt::UserRole, 3);
    EXPECT_EQ(CListItemDelegate::ExpandArrowFor(option, Index(row, 1)), Util::getResFullPath("../res/arrowD.png"));
    EXPECT_TRUE(CListItemDelegate::ExpandArrowFor(option, Index(row, 2)).isEmpty());   // third column: none
    row->setExpanded(true);
    EXPECT_EQ(CListItemDelegate::ExpandArrowFor(option, Index(row, 1)), Util::getResFullPath("../res/arrowU.png"));
    child->setData(1, Qt::UserRole, 3);
    EXPECT_TRUE(CListItemDelegate::ExpandArrowFor(option, Index(child, 1)).isEmpty());   // child rows: none
}

TEST(ListHeaderTest, SortArrowOnlyAfterTheFirstClick)
{
    QTreeWidget tree;
    auto* header = new CListHeader(&tree);
    tree.setHeader(header);
    header->SetHeaderLabels({"Name", "Tasks", "State"});
    // Qt sorts as soon as sorting is enabled, before anyone has clicked. The header must still
    // show no arrow then, which the loop below checks.
    tree.setSortingEnabled(true);
    EXPECT_EQ(tree.headerItem()->sizeHint(0), QSize(260, 24));
    tree.resize(800, 200);
    tree.show();
    // The clicks need a shown header, and their x comes from the section positions.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return header->isVisible(); }, hvktest::kAnswerMs));
    for (int section = 0; section < 3; ++section)
        EXPECT_TRUE(header->SortArrowFor(section).isEmpty());

    // Presses 20 pixels into the section, clear of its edge, where Qt would take the press as the
    // start of a resize.
    auto click = [header](int section) {
        hvktest::UserClick(header->viewport(),
                           QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
    };
    click(2);
    EXPECT_TRUE(header->SortArrowFor(0).isEmpty());
    EXPECT_TRUE(header->SortArrowFor(1).isEmpty());
    // Which direction comes first is left open. The second click on the same section must turn the
    // arrow round.
    const QString first = header->SortArrowFor(2);
    EXPECT_FALSE(first.isEmpty());
    click(2);
    const QString second = header->SortArrowFor(2);
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(QStringList({Util::getResFullPath("../res/arrowU.png"), Util::getResFullPath("../res/arrowD.png")})
                    .contains(second));

    // The strip along the top of a section, in the accent colour.
    EXPECT_EQ(hvktest::PixelAt(header, QPoint(30, 0)), PageAccentColor());
    // Rows 0 and 1 are both checked, so the strip must be at least two pixels thick.
    EXPECT_EQ(hvktest::PixelAt(header, QPoint(30, 1)), PageAccentColor());
}

TEST(TableHeaderTest, UnsortableColumnsSeparatorsHeightAndStrip)
{
    QTableWidget table(3, 5);
    table.setHorizontalHeaderLabels({"Machine", "Username", "Password", "Result", "Reason"});
    // The names run backwards, PC-2, PC-1, PC-0, so that an ascending sort has to move rows.
    for (int row = 0; row < 3; ++row)
        table.setItem(row, 0, new QTableWidgetItem(QString("PC-%1").arg(2 - row)));
    auto* header = new CTableHeader(&table, true, 2);
    table.setHorizontalHeader(header);
    header->SetUnsortableColumns({1, 2});
    header->SetSeparatorColumns({0, 2, 4});
    table.setSortingEnabled(true);
    table.resize(900, 200);
    table.show();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return header->isVisible(); }, hvktest::kAnswerMs));
    EXPECT_EQ(header->sizeHint().height(), 24);

    // Read rather than assumed, because the indicator may already stand on a section before the
    // first click. A click on unsortable column 1 must leave it there and bring up no arrow.
    const int before = header->sortIndicatorSection();
    hvktest::UserClick(header->viewport(), QPoint(header->sectionViewportPosition(1) + 10, 10));
    EXPECT_EQ(header->sortIndicatorSection(), before);
    for (int section = 0; section < 5; ++section)
        EXPECT_TRUE(header->SortArrowFor(section).isEmpty());

    hvktest::UserClick(header->viewport(), QPoint(header->sectionViewportPosition(0) + 10, 10));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_FALSE(header->SortArrowFor(0).isEmpty());
    // The expected first row follows the order the header reports, so the test does not depend on
    // the direction of the first click.
    EXPECT_EQ(table.item(0, 0)->text(), header->sortIndicatorOrder() == Qt::AscendingOrder ? "PC-0" : "PC-2");

    // The columns set above, 0, 2 and 4, are the even ones of the five.
    for (int section = 0; section < 5; ++section)
        EXPECT_EQ(header->HasSeparatorAfter(section), section % 2 == 0) << section;
    // Without SetSeparatorColumns a separator follows each section but the last, here 0 to 3. The
    // header is a local declared after the table, so it is destroyed first and leaves the table's
    // children by itself.
    CTableHeader everyColumn(&table, false, 0);
    for (int section = 0; section < 5; ++section)
        EXPECT_EQ(everyColumn.HasSeparatorAfter(section), section < 4) << section;

    EXPECT_EQ(hvktest::PixelAt(header, QPoint(30, 1)), PageAccentColor());
    // setHorizontalHeader deletes the header it replaces, so the old header pointer must not be
    // used from the next line on.
    auto* noStrip = new CTableHeader(&table, false, 0);
    table.setHorizontalHeader(noStrip);
    // Lets the posted events run, so that the new header is laid out before its pixel is read.
    hvktest::ProcessPosted();
    EXPECT_EQ(hvktest::PixelAt(noStrip, QPoint(30, 1)), QColor(Qt::white));
}

// One row with a machine, a user name and a password, the columns CTableWgtDelegate treats
// differently.
class TableLookTest : public ::testing::Test {
protected:
    QTableWidget table{1, 3};
    void SetUp() override
    {
        table.setItem(0, 0, new QTableWidgetItem("PC-ONE"));
        table.setItem(0, 1, new QTableWidgetItem("admin"));
        table.setItem(0, 2, new QTableWidgetItem(QString(30, 'x')));
    }
    // Pixel row 19 is the middle of the 38-pixel cell. Each dot crosses it as one dark run, so the
    // number of runs is the number of dots as long as there is a gap between them.
    int Dots(CTableWgtDelegate& delegate, int cellWidth)
    {
        const QImage image = PaintCell(delegate, &table, table.model()->index(0, 2), QSize(cellWidth, 38),
                                       QStyle::State_None);
        return DarkRuns(image, 19);
    }
};

TEST_F(TableLookTest, PasswordDotsFitTheCell)
{
    // One dot per character of the text as elided to the text rectangle (the cell less 10
    // pixels), while a dot's start lies before the rectangle's right edge.
    CTableWgtDelegate delegate(&table, false);
    const QFontMetrics metrics(table.item(0, 2)->font());
    // In a cell of 40 pixels the text rectangle is 30 wide and has room for dots starting at 0, 9,
    // 18 and 27. The elided text may be shorter than 4 characters, depending on the font, hence
    // the minimum. A cell of 10 pixels leaves no width and thus no dots.
    const struct {
        QString password;
        int cellWidth;
        int dots;
    } cases[] = {
        {QString(30, 'x'), 100, 10},   // dots at 0, 9 … 81 of 90 pixels
        {QString(30, 'x'), 40, std::min(4, metrics.elidedText(QString(30, 'x'), Qt::ElideRight, 30).size())},
        {QString(30, 'x'), 10, 0},
        {QStringLiteral("ab"), 100, 2},
        {QString(), 100, 0},
    };
    for (const auto& c : cases) {
        table.item(0, 2)->setText(c.password);
        EXPECT_EQ(Dots(delegate, c.cellWidth), c.dots) << c.password.size() << " in " << c.cellWidth;
    }
    // Were the elided text empty in this font, the second case would expect 0 and prove nothing.
    EXPECT_GT(cases[1].dots, 0);
    EXPECT_EQ(CTableWgtDelegate::PasswordDotCount(30, 90), 10);
    // Dots start every 9 pixels. At width 90 the eleventh would start at 90, which is not before
    // the edge; one more pixel lets it in. The number of characters is the other limit, as the
    // next line shows.
    EXPECT_EQ(CTableWgtDelegate::PasswordDotCount(30, 91), 11);
    EXPECT_EQ(CTableWgtDelegate::PasswordDotCount(3, 90), 3);
    EXPECT_EQ(CTableWgtDelegate::PasswordDotCount(5, 0), 0);
}

TEST_F(TableLookTest, HoverAndPressRowsAndTheirColours)
{
    CTableWgtDelegate delegate(&table, false);
    EXPECT_EQ(delegate.HoverRow(), -1);
    EXPECT_EQ(delegate.PressedRow(), -1);
    const QImage idle = PaintCell(delegate, &table, table.model()->index(0, 0), QSize(200, 38), QStyle::State_None);
    // An idle row gets no background from the delegate, so the ground stays visible above the
    // bottom line.
    EXPECT_EQ(QColor(idle.pixel(1, 5)), kGround);
    EXPECT_EQ(QColor(idle.pixel(100, 37)), QColor(222, 222, 222));

    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    // The event goes to column 1 while column 0 is painted afterwards, so the colours must follow
    // the row and not the cell. The false result leaves the event to the view. The cast is there
    // because editorEvent is public in QAbstractItemDelegate.
    EXPECT_FALSE(static_cast<QAbstractItemDelegate&>(delegate).editorEvent(&move, table.model(), option, table.model()->index(0, 1)));
    EXPECT_EQ(delegate.HoverRow(), 0);
    const QImage hovered =
        PaintCell(delegate, &table, table.model()->index(0, 0), QSize(200, 38), QStyle::State_None);
    // The state passed is State_None, so the hover colours can come only from the row the delegate
    // remembered.
    EXPECT_EQ(QColor(hovered.pixel(1, 5)), QColor(200, 230, 217));
    EXPECT_EQ(QColor(hovered.pixel(100, 5)), QColor(249, 249, 249));

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(static_cast<QAbstractItemDelegate&>(delegate).editorEvent(&press, table.model(), option, table.model()->index(0, 1)));
    const QImage pressed =
        PaintCell(delegate, &table, table.model()->index(0, 0), QSize(200, 38), QStyle::State_None);
    // The row is still the hovered one here, so the press colours must win over the hover colours.
    EXPECT_EQ(QColor(pressed.pixel(1, 5)), PageAccentColor());
    EXPECT_EQ(QColor(pressed.pixel(100, 5)), QColor(241, 241, 241));
}

TEST_F(TableLookTest, EditorsOfTheAccountColumnsAndReadOnlyMode)
{
    CTableWgtDelegate delegate(&table, false);
    QWidget parent;
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate.createEditor(&parent, option, table.model()->index(0, 0)), nullptr);

    // Editors made here belong to the parent widget and are deleted with it. They are not children
    // of the table's viewport, so the searches further down do not find them.
    auto* user = qobject_cast<CQFLineEdit*>(delegate.createEditor(&parent, option, table.model()->index(0, 1)));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->maxLength(), 127);
    EXPECT_EQ(user->placeholderText(), "Username");
    EXPECT_EQ(user->height(), 38);
    EXPECT_FALSE(user->hasFrame());

    auto* password =
        qobject_cast<CQFLineEdit*>(delegate.createEditor(&parent, option, table.model()->index(0, 2)));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->placeholderText(), "Password");

    // Typed into the cells as a person does: a double click opens the cell's editor, which
    // shows what the cell holds; Escape leaves the cell as it was, Enter puts the text in.
    table.setItemDelegate(&delegate);
    table.resize(700, 200);
    table.show();
    // Waits for an editor that is visible and has the focus, since typing before that could miss
    // it. The result is null when none appears in time, so callers must check it.
    const auto open = [&](int column) -> CQFLineEdit* {
        hvktest::UserDoubleClick(table.viewport(), table.visualRect(table.model()->index(0, column)).center());
        CQFLineEdit* editor = nullptr;
        hvktest::ProcessUntil(
            [&] {
                for (CQFLineEdit* shown : table.viewport()->findChildren<CQFLineEdit*>()) {
                    if (shown->isVisible() && shown->hasFocus())
                        editor = shown;
                }
                return editor != nullptr;
            },
            hvktest::kAnswerMs);
        return editor;
    };
    // Looks for visible editors instead of an empty list, because Qt deletes a closed editor later
    // and it can remain a child of the viewport for a while.
    const auto closed = [&] {
        return hvktest::ProcessUntil(
            [&] {
                for (CQFLineEdit* editor : table.viewport()->findChildren<CQFLineEdit*>()) {
                    if (editor->isVisible())
                        return false;
                }
                return true;
            },
            hvktest::kAnswerMs);
    };
    CQFLineEdit* typed = open(1);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text(), "admin");
    hvktest::UserType(typed, QString(128, 'u'));
    // The typing replaces "admin", and the maximum length drops the last of the 128 characters.
    EXPECT_EQ(typed->text(), QString(127, 'u'));
    hvktest::UserKey(typed, Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_EQ(table.item(0, 1)->text(), "admin");

    typed = open(2);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->echoMode(), QLineEdit::Password);
    // Far beyond the 127 characters of the user name, which shows that this limit does not hold
    // for the password column.
    const QString longPassword(300, 'p');
    hvktest::UserType(typed, longPassword);
    EXPECT_EQ(typed->text(), longPassword);
    // text() gives what was typed, displayText() what is drawn, and that must be masked.
    EXPECT_NE(typed->displayText(), longPassword);
    hvktest::UserKey(typed, Qt::Key_Return);
    ASSERT_TRUE(closed());
    EXPECT_EQ(table.item(0, 2)->text(), longPassword);

    // Opened again to show that nothing of the cancelled text is left for the next edit.
    typed = open(1);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text(), "admin");
    hvktest::UserKey(typed, Qt::Key_Escape);
    ASSERT_TRUE(closed());
    table.hide();

    // Called directly and not set on the table, so createEditor alone decides here that no column
    // can be edited.
    CTableWgtDelegate readOnly(&table, true);
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(readOnly.createEditor(&parent, option, table.model()->index(0, column)), nullptr);
    // Read-only: the password column shows its text, not dots.
    table.item(0, 2)->setText("ab");
    const QImage image = PaintCell(readOnly, &table, table.model()->index(0, 2), QSize(100, 38), QStyle::State_None);
    EXPECT_NE(FirstDarkColumn(image), -1);
    // As dots, "ab" would give exactly two runs in this row.
    EXPECT_NE(DarkRuns(image, 19), 2);
}

TEST(TreeListStyleTest, LeavesOutTheFrame)
{
    QFrame framed;
    framed.setFrameStyle(QFrame::Box | QFrame::Plain);
    // With a 3-pixel frame, x 1 lies inside the left border and (30, 30) in the middle of the
    // widget. Without the frame both must have the same colour.
    framed.setLineWidth(3);
    framed.resize(60, 60);
    const QColor withFrame = hvktest::PixelAt(&framed, QPoint(1, 30));
    CTreeListStyle style;
    framed.setStyle(&style);
    const QColor without = hvktest::PixelAt(&framed, QPoint(1, 30));
    EXPECT_NE(withFrame, without);
    EXPECT_EQ(without, hvktest::PixelAt(&framed, QPoint(30, 30)));
}

}  // namespace

namespace {

TEST(ListSyncUITest, TheListAnimatesWhileALoadRuns)
{
    CListItemDelegate delegate;
    // The delegate is only borrowed, so it has to outlive this object, which is given up with
    // Release and not with delete.
    CListSyncUI* sync = new CListSyncUI(&delegate);
    CQFEvtLoop loop;
    loop.Exit();   // the load has ended before the wait begins: run returns at once
    sync->run(&loop);
    // run has already returned but the animation goes on; only exit stops it. The two calls
    // therefore belong together.
    EXPECT_TRUE(delegate.IsAnimating());
    sync->exit(&loop);
    EXPECT_FALSE(delegate.IsAnimating());
    sync->Release();

    CListSyncUI none(nullptr);   // without a delegate only the wait itself runs
    CQFEvtLoop other;
    other.Exit();
    none.run(&other);
    none.exit(&other);
}

}  // namespace
