/*
 * Finds texts in a window that are drawn with less room than they need. CutTexts goes through the
 * window's descendants and picks a measure by widget kind: combo boxes go to ComboItemsCut,
 * buttons and labels are measured here, and item views go to HeaderCuts and CellCuts. Each finding
 * is one readable line added to a shared list, so an empty list means that nothing was found cut.
 */
#include "hvktest/WholeTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "hvktest/ComboWidth.h"
#include "hvktest/GuiTest.h"

namespace hvktest {

namespace {

// A header section's padding in the style sheet (4 pixels a side) and the sort mark.
constexpr int kHeaderRoom = 8;

int WidestLine(const QFont& font, QString text)
{
    // The ampersand marks a shortcut letter and is not drawn: "&Save" is measured as "Save".
    text.remove(QLatin1Char('&'));
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, TextWidth(font, line));
    }
    return widest;
}

QString Cut(const QString& where, const QString& text, int has, int needs)
{
    // For example, has 40 and needs 52 end the message with "(40 of 52 pixels)".
    return QStringLiteral("%1 cuts \"%2\" (%3 of %4 pixels)").arg(where, text).arg(has).arg(needs);
}

// The part of [left, left + width) that lies within [0, sight).
int ShownWidth(int left, int width, int sight)
{
    // In a sight of 200, a width of 100 shows 70 pixels at left -30, 50 at left 150, and 0 at left
    // 250, where the difference is negative.
    return std::max(0, std::min(left + width, sight) - std::max(left, 0));
}

void HeaderCuts(const QString& where, const QHeaderView* header, QStringList& found)
{
    // isVisible is true only when the window itself is shown, so headers, like the cells in
    // CellCuts, are not checked in a window that was never shown.
    if (!header || !header->isVisible() || !header->model()) {
        return;
    }
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section) || header->sectionSize(section) <= 0) {
            continue;
        }
        const QString text =
            header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty()) {
            continue;
        }
        // The last section stretched over what is left shows its text from the left. A section
        // that reaches past the view's edge shows only its part in sight.
        const int needs = WidestLine(header->font(), text) + kHeaderRoom;
        const int shown = ShownWidth(header->sectionViewportPosition(section), header->sectionSize(section),
                                     header->viewport()->width());
        if (needs > shown) {
            found << Cut(where + QStringLiteral(" header"), text, shown, needs);
        }
    }
}

// The cells in sight: each needs the room its delegate asks for to show its text whole, or
// carries the whole text as its tip.
void CellCuts(const QString& where, QAbstractItemView* view, QStringList& found)
{
    QAbstractItemModel* model = view->model();
    if (!model || !view->isVisible()) {
        return;
    }
    const QRect sight = view->viewport()->rect();
    auto* tree = qobject_cast<QTreeView*>(view);
    // Goes through the rows below parent in display order and calls itself for expanded tree rows.
    // False means that a row below the sight was reached, which ends the walk at every level, not
    // only this one.
    std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex first = model->index(row, 0, parent);
            const QRect line = view->visualRect(first);
            if (line.top() > sight.bottom()) {
                return false;  // rows further on are out of sight too
            }
            // A row above the sight has its cells skipped, but the walk still goes into its
            // children below, since these may be in sight.
            for (int column = 0; column < model->columnCount(parent) && line.bottom() >= sight.top(); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QRect rect = view->visualRect(index);
                const QString text = index.data(Qt::DisplayRole).toString();
                // The tip must equal the text exactly to excuse a cut cell; a tip that says
                // something else does not count.
                if (rect.width() <= 0 || text.isEmpty() || index.data(Qt::ToolTipRole).toString() == text) {
                    continue;
                }
                // A column beside the view's edge shows only its part in sight.
                const int shown = ShownWidth(rect.left(), rect.width(), sight.width());
                // The delegate's size hint depends on the font and the icon size as well as the
                // text, so the option is filled from the view. Without a size set on the view, the
                // style's small icon size stands in.
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.widget = view;
                option.font = view->font();
                option.rect = rect;
                const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
                option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
                const int needs = view->itemDelegate(index)->sizeHint(option, index).width();
                if (needs > shown) {
                    found << Cut(where + QStringLiteral(" cell"), text, shown, needs);
                }
            }
            if (tree && tree->isExpanded(first) && !walk(first)) {
                return false;
            }
        }
        return true;
    };
    walk(view->rootIndex());
}

}  // namespace

QStringList CutTexts(QWidget* window)
{
    QStringList found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if window were shown, so buttons and
        // labels can be checked before that; pages hidden inside the window are left out.
        if (!widget->isVisibleTo(window) || widget->width() <= 1) {
            continue;
        }
        // Class and object name together tell the reader which widget is meant, such as "QLabel
        // title".
        const QString where = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                              widget->objectName();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const QString cut = ComboItemsCut(combo).trimmed();
            if (!cut.isEmpty()) {
                found << QStringLiteral("%1 cuts %2").arg(where, cut);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = button->text();
            if (text.isEmpty()) {
                continue;
            }
            // A check box or radio button needs its mark beside the text.
            const bool marked = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
            // The size hint includes the mark and its spacing. For other buttons only the bare
            // text is compared with the full width, so padding does not count as a cut.
            const int needs = marked ? button->sizeHint().width() : WidestLine(button->font(), text);
            if (needs > button->width()) {
                found << Cut(where, text, button->width(), needs);
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = label->text();
            // Rich text would be measured with its tags, and a wrapped label breaks its lines to
            // fit, so a single line's width says nothing about either.
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            if (text.isEmpty() || label->wordWrap() || rich) {
                continue;
            }
            const int needs = WidestLine(label->font(), text);
            // contentsRect leaves out the frame and margins, where no text is drawn.
            if (needs > label->contentsRect().width()) {
                found << Cut(where, text, label->contentsRect().width(), needs);
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            // Trees and tables keep their header in a widget apart from the cells, so it is
            // checked by itself; for a table this covers the column titles, not the row titles.
            if (auto* tree = qobject_cast<QTreeView*>(view)) {
                HeaderCuts(where, tree->header(), found);
            } else if (auto* table = qobject_cast<QTableView*>(view)) {
                HeaderCuts(where, table->horizontalHeader(), found);
            }
            CellCuts(where, view, found);
        }
    }
    return found;
}

}  // namespace hvktest
