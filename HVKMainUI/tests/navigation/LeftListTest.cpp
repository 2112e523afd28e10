// The left lists: their height follows their rows, the row painter's colours and bar, and
// the group row of the computer detail window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <cstring>

#include "GroupItem.h"
#include "LeftListView.h"
#include "BoundFakes.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

namespace {

// Adds rows named "Row 0", "Row 1" and so on, starting again from 0 at each call. The list owns
// the rows it is given, so a test that takes one out again has to delete it.
void AddRows(CListView& list, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* row = new QTreeWidgetItem();
        row->setText(0, QStringLiteral("Row %1").arg(i));
        list.addTopLevelItem(row);
    }
}

// Delivers the paint event directly, so the list has handled it when sendEvent returns and the
// height can be read without running the event loop.
int MaximumAfterPaint(CListView& list)
{
    QPaintEvent paint(list.rect());
    QApplication::sendEvent(&list, &paint);
    return list.maximumHeight();
}

// How many pixels of exactly that colour the image holds.
int CountOf(const QImage& image, const QColor& colour, const QRect& area)
{
    // Only exact matches count, so the blended pixels at the edges of smoothed text are left out.
    // QRect's bottom() and right() lie inside the rectangle, hence the <= in both loops.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

TEST(LeftList, MaximumHeightFollowsTheRows)
{
    // A list's contents margins are its frame: a one-pixel box.
    CListView list;
    list.setFrameStyle(QFrame::Box | QFrame::Plain);
    list.setLineWidth(1);
    list.resize(200, 300);
    list.show();
    // Checked with ASSERT because every height expected below adds these 2 pixels to the rows.
    ASSERT_EQ(list.contentsMargins().top() + list.contentsMargins().bottom(), 2);
    AddRows(list, 3);
    EXPECT_EQ(MaximumAfterPaint(list), 3 * 36 + 2) << "36 pixels a row without the key";
    // The key is written while the list is already shown. The next paint must give 3 * 38 + 2 =
    // 116 instead of 110, so the row height may not be kept from the first paint.
    ASSERT_TRUE(Util::writeIni(QStringLiteral("window-size"), QStringLiteral("listview-itemheight"), 38,
                               QStringLiteral("uiconfig")));
    EXPECT_EQ(MaximumAfterPaint(list), 3 * 38 + 2);
    list.header()->show();
    EXPECT_EQ(MaximumAfterPaint(list), 3 * 38 + 2 + list.header()->height()) << "a shown header counts";
    list.header()->hide();
    ASSERT_TRUE(Util::writeIni(QStringLiteral("window-size"), QStringLiteral("listview-itemheight"),
                               QStringLiteral("tall"), QStringLiteral("uiconfig")));
    // The fallback of 36 is for a missing key only. Unreadable text gives 3 * 0 + 2 = 2, just the
    // frame.
    EXPECT_EQ(MaximumAfterPaint(list), 2) << "a value that is no number counts as 0";

    // A shown list follows rows added later without being asked.
    ASSERT_TRUE(Util::writeIni(QStringLiteral("window-size"), QStringLiteral("listview-itemheight"), 38,
                               QStringLiteral("uiconfig")));
    CListView shown;
    shown.setFrameStyle(QFrame::Box | QFrame::Plain);
    shown.setLineWidth(1);
    shown.resize(200, 300);
    shown.show();
    // Waiting for the empty height first (0 * 38 + 2) makes sure that the 78 expected next comes
    // from the added rows and not from the first layout.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown.maximumHeight() == 2; }, 2000));
    AddRows(shown, 2);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown.maximumHeight() == 2 * 38 + 2; }, 2000))
        << shown.maximumHeight();
    // takeTopLevelItem hands the row back to the caller, so deleting it here both removes it from
    // the list and frees it. One row then leaves 38 + 2 = 40.
    delete shown.takeTopLevelItem(0);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown.maximumHeight() == 38 + 2; }, 2000))
        << shown.maximumHeight();
}

// Paints one row straight into an image for each combination of states. Selection decides before
// hover: a selected row is accent or grey depending on whether its list is active, and hover
// colours only a row that is not selected.
TEST(LeftList, RowColoursByHoverSelectionAndActiveList)
{
    const QColor hover(75, 154, 143), accent(75, 174, 178), grey(100, 100, 100);
    struct Case {
        const char* name;
        bool selected, hovered, active;
        QColor text;
        bool bar;
    } cases[] = {
        {"hovered", false, true, true, hover, false},
        {"hovered, inactive list", false, true, false, hover, false},
        {"selected in the active list", true, false, true, accent, true},
        {"selected and hovered in the active list", true, true, true, accent, true},
        {"selected in an inactive list", true, false, false, grey, false},
        {"selected and hovered in an inactive list", true, true, false, grey, false},
        {"plain", false, false, true, grey, false},
    };
    CListView list;
    list.setColumnCount(2);
    auto* row = new QTreeWidgetItem();
    row->setText(0, QStringLiteral("HILL HILL"));
    row->setText(1, QStringLiteral("11/11"));
    list.addTopLevelItem(row);
    auto* delegate = qobject_cast<CLeftListDelegate*>(list.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->sizeHint(QStyleOptionViewItem(), list.model()->index(0, 0)).height(), 38);
    const QRect rowRect(0, 0, 240, 38);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selection and hover travel in the style option, but whether the list is active is set on
        // the list, so it has to be set before each paint.
        list.SetActive(c.active);
        for (int column = 0; column < 2; ++column) {
            QStyleOptionViewItem option;
            option.rect = rowRect;
            option.font = list.font();
            option.state = QStyle::State_Enabled;
            if (c.selected) {
                option.state |= QStyle::State_Selected;
            }
            if (c.hovered) {
                option.state |= QStyle::State_MouseOver;
            }
            QImage image(rowRect.size(), QImage::Format_RGB32);
            // Black is no colour of the row, so a pixel the delegate leaves untouched stays
            // visible and fails the last check of the loop.
            image.fill(Qt::black);
            QPainter painter(&image);
            delegate->paint(&painter, option, list.model()->index(0, column));
            painter.end();
            const QRect bar(0, 0, 4, 38);
            // The bar counts as drawn only when all 4 * 38 = 152 pixels have the accent colour.
            // Both columns are painted with the same full row rectangle, so both must give the
            // same answer.
            EXPECT_EQ(CountOf(image, accent, bar) == 4 * 38, c.bar) << "the 4-pixel bar, column " << column;
            EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::white)) << "the bar ends at 4";
            // The bar has the same accent colour as the text of an active selected row and would
            // pass the text count on its own, so text is measured from x = 5 on.
            const QRect text = rowRect.adjusted(5, 0, 0, 0);
            EXPECT_GT(CountOf(image, c.text, text), 10) << "text colour, column " << column;
            for (const QColor& other : {hover, accent, grey}) {
                if (other != c.text) {
                    EXPECT_EQ(CountOf(image, other, text), 0) << "column " << column;
                }
            }
            EXPECT_EQ(CountOf(image, Qt::black, rowRect), 0) << "the row is cleared to white first";
        }
    }
    // Column 0 begins after the group picture and 5 pixels; column 1 ends 20 pixels early.
    QStyleOptionViewItem option;
    // No state is set, so the row is painted plain and its text is grey, the only colour counted
    // below.
    option.rect = rowRect;
    option.font = list.font();
    QImage first(rowRect.size(), QImage::Format_RGB32), second(rowRect.size(), QImage::Format_RGB32);
    first.fill(Qt::white);
    second.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends painting on the image before its pixels
        // are read.
        QPainter painter(&first);
        delegate->paint(&painter, option, list.model()->index(0, 0));
    }
    {
        QPainter painter(&second);
        delegate->paint(&painter, option, list.model()->index(0, 1));
    }
    EXPECT_GT(delegate->Indent(), 0);
    EXPECT_EQ(CountOf(first, grey, QRect(0, 0, delegate->Indent() + 5, 38)), 0);
    EXPECT_EQ(CountOf(second, grey, QRect(240 - 20, 0, 20, 38)), 0);
    // Column 1 is aligned to the right: x 220 to 239 stays empty, while text must be found in the
    // 40 pixels before it, x 180 to 219.
    EXPECT_GT(CountOf(second, grey, QRect(240 - 60, 0, 40, 38)), 0);
}

TEST(LeftList, LongNamesEndWithAnEllipsisInsideTheRow)
{
    CListView list;
    auto* row = new QTreeWidgetItem();
    row->setText(0, QString(200, QLatin1Char('H')));
    list.addTopLevelItem(row);
    QStyleOptionViewItem option;
    // The row is 160 wide but the image 200, so text running past the row would leave grey pixels
    // in x 160 to 199.
    option.rect = QRect(0, 0, 160, 38);
    option.font = list.font();
    QImage image(200, 38, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
    painter.end();
    EXPECT_EQ(CountOf(image, QColor(100, 100, 100), QRect(160, 0, 40, 38)), 0);
}

TEST(LeftList, GroupRowKeepsItsRecordAndItsButtonState)
{
    uifakes::BoundFakes fakes;
    _Group_Data record;
    for (size_t i = 0; i < sizeof record; ++i) {
        // Gives the bytes 1, 8, 15 and so on, wrapping at 256. Neighbours always differ, so a
        // shifted or shortened copy shows up in the comparison.
        reinterpret_cast<unsigned char*>(&record)[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    CopyToField(record.Name, QStringLiteral("<b>Rule group</b>"));
    CGroupItem readOnly(&record, true);
    ASSERT_NE(readOnly.DeleteButton(), nullptr);
    EXPECT_FALSE(readOnly.DeleteButton()->isEnabled());
    _Group_Data back;
    // Zeroed first, so that a stretch GetGroupData leaves unwritten differs from the pattern.
    std::memset(&back, 0, sizeof back);
    readOnly.GetGroupData(&back);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0) << "all 1384 bytes";
    const QLabel* label = readOnly.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a name from the service is never rich text";
    // The width is the delete button, the name measured at size 14 and 2 pixels more. The name is
    // measured with its tags, because they are shown as plain characters.
    EXPECT_EQ(readOnly.GetItemWidth(),
              readOnly.DeleteButton()->width() + fakes.shared->GetTextWidth(QStringLiteral("<b>Rule group</b>"), 14) + 2);

    CGroupItem editable(&record, false);
    EXPECT_TRUE(editable.DeleteButton()->isEnabled());
    QSignalSpy deleted(&editable, &CGroupItem::sigBtnDelete);
    editable.show();
    hvktest::UserClick(editable.DeleteButton());
    ASSERT_EQ(deleted.count(), 1);
    // The signal carries the item itself, which tells a receiver which row is to be deleted.
    EXPECT_EQ(deleted.at(0).at(0).value<CGroupItem*>(), &editable);
}
