/*
 * Builds the rich text that names the things a confirmation is about. Line turns one kind's names
 * into a labelled, sorted and shortened line, and Question puts the non-empty lines under the
 * question. Names are escaped in Line, while Question joins its arguments as they are, so its
 * callers must pass finished rich text.
 */
#include "ConfirmNames.h"

#include <QCollator>
#include <QCoreApplication>
#include <algorithm>

namespace ConfirmNames {

namespace {

// The catalogue tool finds each text by its QT_TRANSLATE_NOOP mark.
QString Tr(const char* text) { return QCoreApplication::translate("ConfirmNames", text); }

// The kind's label for one thing and for a count of them.
QString Label(Kind kind, int count)
{
    // Indexed by the value of Kind: a new kind needs its row at the same position here.
    static const char* const kLabels[][2] = {
        {QT_TRANSLATE_NOOP("ConfirmNames", "Group:"), QT_TRANSLATE_NOOP("ConfirmNames", "Groups (%1):")},
        {QT_TRANSLATE_NOOP("ConfirmNames", "Computer:"), QT_TRANSLATE_NOOP("ConfirmNames", "Computers (%1):")},
        {QT_TRANSLATE_NOOP("ConfirmNames", "Task:"), QT_TRANSLATE_NOOP("ConfirmNames", "Tasks (%1):")},
        {QT_TRANSLATE_NOOP("ConfirmNames", "Log:"), QT_TRANSLATE_NOOP("ConfirmNames", "Logs (%1):")},
        {QT_TRANSLATE_NOOP("ConfirmNames", "Filter item:"), QT_TRANSLATE_NOOP("ConfirmNames", "Filter items (%1):")},
    };
    const auto* labels = kLabels[static_cast<int>(kind)];
    return count == 1 ? Tr(labels[0]) : Tr(labels[1]).arg(count);
}

}  // namespace

QString Line(Kind kind, const QStringList& names)
{
    if (names.isEmpty()) {
        return QString();
    }
    // In the order a person looks them up in a list ("PC-9" before "PC-10").
    QStringList sorted = names;
    QCollator order;
    order.setNumericMode(true);
    std::sort(sorted.begin(), sorted.end(), order);
    QStringList shown;
    for (int i = 0; i < sorted.size() && i < kShownNames; ++i) {
        // Escaped one by one before joining, so the bold tags added below stay markup.
        shown << sorted[i].toHtmlEscaped();
    }
    QString list = QStringLiteral("<b>%1</b>").arg(shown.join(Tr(QT_TRANSLATE_NOOP("ConfirmNames", ", "))));
    if (names.size() > kShownNames) {
        // With 12 names the first 5 in sorted order are shown and 12 - 5 = 7 are counted; with
        // exactly 5 nothing is added.
        list = Tr(QT_TRANSLATE_NOOP("ConfirmNames", "%1 and %2 more")).arg(list).arg(names.size() - kShownNames);
    }
    // Only the label is escaped here, since list already holds markup.
    return Label(kind, names.size()).toHtmlEscaped() + QLatin1Char(' ') + list;
}

QString Question(const QString& question, const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        if (!line.isEmpty()) {
            kept << line;
        }
    }
    // Without lines the question stays free of trailing breaks.
    if (kept.isEmpty()) {
        return question;
    }
    return question + QStringLiteral("<br><br>") + kept.join(QStringLiteral("<br>"));
}

}  // namespace ConfirmNames
