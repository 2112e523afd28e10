/*
 * Keeps the rows in one vector and serves them to Qt's views by role. Append, Remove and
 * SetChecked change the vector and send the notification a view needs to stay in step; setData
 * goes through SetChecked, so both ways of checking a group notify alike. The exclude flag, fixed
 * at construction, decides whether rows have a check state at all.
 */
#include "FilterListModel.h"

#include <QCoreApplication>

namespace {

// The names of the shipped standard groups, for the translators: a row shows a standard
// group's name through the translations of this context (the one the rows always had).
constexpr char kGroupContext[] = "CFilterItem";
[[maybe_unused]] const char* const kShippedGroupNames[] = {
    QT_TRANSLATE_NOOP("CFilterItem", "Documents"), QT_TRANSLATE_NOOP("CFilterItem", "Pictures"),
    QT_TRANSLATE_NOOP("CFilterItem", "Music"),     QT_TRANSLATE_NOOP("CFilterItem", "Videos"),
    QT_TRANSLATE_NOOP("CFilterItem", "Mail"),      QT_TRANSLATE_NOOP("CFilterItem", "Archives"),
};

}  // namespace

// Falls back to the name itself when the context has no translation for it.
QString CFilterListModel::DisplayName(const QString& name)
{
    const QByteArray source = name.toUtf8();
    return QCoreApplication::translate(kGroupContext, source.constData());
}

CFilterListModel::CFilterListModel(bool exclude, QObject* parent) : QAbstractListModel(parent), m_exclude(exclude) {}

int CFilterListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CFilterListModel::data(const QModelIndex& index, int role) const
{
    // At() does no range check of its own, so this test has to come first.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return !m_exclude && row.isDefault ? DisplayName(row.text) : row.text;
    // The tooltip gives the whole stored text, which the row itself may show cut.
    case Qt::ToolTipRole:
    case TextRole:
        return row.text;
    case DefaultRole:
        return row.isDefault;
    case Qt::CheckStateRole:
        if (!m_exclude) {
            return row.checked ? Qt::Checked : Qt::Unchecked;
        }
        // An invalid value, not Unchecked, tells the delegate to draw no mark.
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags CFilterListModel::flags(const QModelIndex& index) const
{
    // The view checks a group on a click anywhere on its row, so the item itself is not
    // user-checkable (that would toggle twice on the indicator).
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool CFilterListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (m_exclude || role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount()) {
        return false;
    }
    // Only Qt::Checked counts as checked; a partial state clears the mark. The result is true even
    // if the state was already the one asked for.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

int CFilterListModel::Append(const std::vector<Row>& rows)
{
    const int first = rowCount();
    // beginInsertRows takes an inclusive last row, so an empty insertion would give a last row
    // before the first. With 3 rows present, adding 2 announces rows 3 to 4 and returns 3.
    if (rows.empty()) {
        return first;
    }
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    endInsertRows();
    return first;
}

void CFilterListModel::Remove(int row)
{
    if (row < 0 || row >= rowCount()) {
        return;
    }
    // Listeners to rowsAboutToBeRemoved run here, while the row still exists; the erase must stay
    // between the two calls.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void CFilterListModel::SetChecked(int row, bool checked)
{
    // An unchanged state ends here, so no view repaints for nothing.
    if (m_exclude || row < 0 || row >= rowCount() || m_rows[static_cast<size_t>(row)].checked == checked) {
        return;
    }
    m_rows[static_cast<size_t>(row)].checked = checked;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

QStringList CFilterListModel::Texts() const
{
    QStringList texts;
    texts.reserve(rowCount());
    for (const Row& row : m_rows) {
        texts << row.text;
    }
    return texts;
}
