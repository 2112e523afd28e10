// The rows of one list of the page "File filter": the exclusion entries, or the file-type
// groups with their check marks. The display role is what a row shows (a standard group's
// name through the program's translations); TextRole is the text as stored.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <vector>

class CFilterListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TextRole = Qt::UserRole + 1, DefaultRole };
    struct Row {
        QString text;
        bool isDefault = false;  // a standard group's row
        bool checked = false;    // group rows only
    };

    // exclude: the exclusion list (no check marks), else the group list.
    explicit CFilterListModel(bool exclude, QObject* parent = nullptr);

    bool IsExclude() const { return m_exclude; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A group's check state (the keys' way to check it); false for the exclusion list.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Appends the rows in one insertion; the index of the first.
    int Append(const std::vector<Row>& rows);
    void Remove(int row);
    const Row& At(int row) const { return m_rows[static_cast<size_t>(row)]; }
    void SetChecked(int row, bool checked);
    // The stored texts in display order.
    QStringList Texts() const;

    // The text a standard group's row shows: its name through the program's translations.
    static QString DisplayName(const QString& name);

private:
    bool m_exclude;
    std::vector<Row> m_rows;
};
