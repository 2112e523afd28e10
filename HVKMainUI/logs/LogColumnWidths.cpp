/*
 * Finds column widths by producing the texts the cells can show, through the same functions that
 * fill them, and measuring each one. A text added to those functions is therefore measured too,
 * provided the loops here reach its code.
 */
#include "LogColumnWidths.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

#include "ListHeader.h"
#include "ListItemDelegate.h"
#include "LogCells.h"
#include "LogTextServices.h"

namespace {

// Task names are the user's own: a longer one shows its start, with the whole name as the
// cell's tip.
constexpr int kTaskNameWidth = 80;

}  // namespace

QList<int> LogColumnWidths(const QTreeWidget& list)
{
    const QFont& font = list.font();
    // Starts from the title in the header's own font, so an empty text list yields the title's
    // room.
    const auto widest = [&](int column, const QStringList& texts) {
        int room = CListHeader::TitleRoom(list.header()->font(), list.headerItem()->text(column));
        for (const QString& text : texts) {
            room = std::max(room, CListItemDelegate::TextRoom(font, text));
        }
        return room;  // the next column's text starts after its own inset
    };
    QStringList operations;
    constexpr uint32_t kPastLastOperation = 64;  // the names end well before; past them, "Unknown"
    for (uint32_t operate = 0; operate < kPastLastOperation; ++operate) {
        operations << LogOperateText(operate);
    }
    QStringList sources;
    // The value past the server yields "Unknown". Computer names are left out, having no fixed
    // widest text.
    for (uint32_t source : {LOG_SOURCE_CONSOLE, LOG_SOURCE_SERVER, LOG_SOURCE_SERVER + 1}) {
        _tagHVK_LOG_ITEM entry{};
        entry.u32Source = source;
        sources << LogSourceText(entry);
    }
    QStringList modes;
    // Mode 3 stands for every value shown as "-".
    for (uint32_t mode = 0; mode <= 3; ++mode) {
        modes << LogZaruvoModeText(mode);
    }
    // Digits may differ in width, so the sample time uses the widest: if that is 8, it is built
    // from 8888 and 88, which need not be a real date.
    QChar digit = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c) {
        if (CListItemDelegate::TextRoom(font, QString(QLatin1Char(c))) > CListItemDelegate::TextRoom(font, digit)) {
            digit = QLatin1Char(c);
        }
    }
    const QString d2(2, digit);
    const QStringList times = {kLogTimePattern.arg(QString(4, digit), d2, d2, d2, d2, d2)};
    QStringList results;
    for (uint32_t result : {0u, LOG_RESULT_WARNING, LOG_RESULT_FAILED}) {
        results << LogResultText(result);
    }
    return {widest(0, operations), widest(1, sources), std::max(kTaskNameWidth, widest(2, {})),
            widest(3, modes),      widest(4, times),   widest(5, times),
            widest(6, results)};
}

