/*
 * Carries column widths between a tree's header and the ini file as decimal texts, checked on
 * reading so that damaged entries lead back to the defaults.
 */
#include "ListColumns.h"

#include <QHeaderView>
#include <QTreeView>
#include <QVariant>

#include "facelib/Util.h"

namespace {

const char* const kUserConfig = "userconfig";
const char* const kHeaderWidthKey = "header-width";

QString Section(int pageKind) { return QStringLiteral("page%1").arg(pageKind); }

// Widths stored as a list of decimal texts; anything else counts as nothing stored.
QStringList ValidWidths(const QVariant& value)
{
    // A value that is not a list becomes a list of one text; a missing value gives one empty text,
    // which fails toInt below.
    QStringList widths = value.type() == QVariant::StringList ? value.toStringList() : QStringList(value.toString());
    for (const QString& width : widths) {
        bool ok = false;
        width.toInt(&ok);
        if (!ok)
            return QStringList();
    }
    return widths;
}

}  // namespace

QStringList ReadColumnWidths(int pageKind)
{
    QVariant value;
    if (Util::readIni(Section(pageKind), kHeaderWidthKey, value, kUserConfig))
        return ValidWidths(value);
    return QStringList();
}

void ApplyColumnWidths(QTreeView* view, const QStringList& saved, const QList<int>& defaults)
{
    // Saved widths and defaults are never mixed: two saved widths leave column 2 onwards
    // untouched.
    if (!saved.isEmpty()) {
        for (int i = 0; i < saved.size(); ++i)
            view->setColumnWidth(i, saved[i].toInt());
        return;
    }
    for (int i = 0; i < defaults.size(); ++i)
        view->setColumnWidth(i, defaults[i]);
}

void StoreColumnWidths(int pageKind, QTreeView* view)
{
    QStringList widths;
    // With four columns, i runs from 0 to 2.
    for (int i = 0; i + 1 < view->header()->count(); ++i)
        widths << QStringLiteral("%1").arg(view->header()->sectionSize(i));
    // Without widths, the entry stored earlier stays.
    if (!widths.isEmpty())
        Util::writeIni(Section(pageKind), kHeaderWidthKey, widths, kUserConfig);
}
