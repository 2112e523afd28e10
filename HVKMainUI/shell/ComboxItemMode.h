// The model of the console's combo boxes whose rows can be switched off one by one: a
// string list with a flags word per row (Qt::ItemFlags, all of the low eight flags at
// first). Rows added, removed, moved or reset through any path keep their words in step.
#pragma once

#include <QStringListModel>
#include <QVector>

class CComboxItemMode : public QStringListModel {
    Q_OBJECT
public:
    static constexpr int kDefaultFlags = 255;

    CComboxItemMode();

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The flags word of a row; false (nothing changed) for a row that does not exist.
    bool SetItemFlags(int row, int flags);
    int GetItemFlags(int row) const;

private:
    QVector<int> m_flags;
};
