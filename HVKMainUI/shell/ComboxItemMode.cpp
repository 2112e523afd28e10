/*
 * Keeps one flags word per row of a string list and returns it from flags(), so single rows can be
 * disabled. The words follow the rows through the model's own change signals, connected in the
 * constructor, so code that edits the list need not know about them.
 */
#include "ComboxItemMode.h"

CComboxItemMode::CComboxItemMode() : QStringListModel(nullptr)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        m_flags.insert(first, last - first + 1, kDefaultFlags);
    });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        m_flags.remove(first, last - first + 1);
    });
    // Qt gives destination as a row number from before the move, so a move downwards must subtract
    // the rows taken out. Moving rows 1 to 2 of a, b, c, d, e to 4 leaves a, d, e and inserts at
    // 2: a, d, b, c, e.
    connect(this, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                const QVector<int> moved = m_flags.mid(first, last - first + 1);
                m_flags.remove(first, moved.size());
                const int at = destination > first ? destination - moved.size() : destination;
                for (int i = 0; i < moved.size(); ++i) {
                    m_flags.insert(at + i, moved[i]);
                }
            });
    // A reset discards words set earlier, even for texts that stay.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_flags.fill(kDefaultFlags, rowCount()); });
}

Qt::ItemFlags CComboxItemMode::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_flags.size()) {
        return QStringListModel::flags(index);
    }
    return Qt::ItemFlags(m_flags[index.row()]);
}

bool CComboxItemMode::SetItemFlags(int row, int flags)
{
    if (row < 0 || row >= m_flags.size()) {
        return false;
    }
    m_flags[row] = flags;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
    return true;
}

int CComboxItemMode::GetItemFlags(int row) const { return row >= 0 && row < m_flags.size() ? m_flags[row] : 0; }
