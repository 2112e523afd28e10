// The small dialog of the page "File filter" in which the user types new exclusion entries
// ("|"-separated), or the name and the ";"-separated extensions of a file-type group. OK is
// enabled only while what is typed can be taken.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "facelib/QFPopWnd.h"

class CQFLineEdit;
class CQFTextEdit;
class CQFWaitBtn;

class CFilterAddWnd : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CFilterAddWnd(QWidget* parent = nullptr);
    ~CFilterAddWnd() override;

    void InitWnd();
    void BuildExcludeForm();
    // edit: the group exists; its name is shown translated and cannot be changed.
    void BuildTypeForm(const QString& name, const QStringList& extensions, bool edit);
    void SetTypes(const QStringList& extensions);

    QString GetExcludeText() const;
    QString GetTypeName() const;
    QStringList GetTypes() const { return m_types; }

    // OK collects the extensions (CheckTypes); every other button closes.
    bool proceedBtnClicked(int id) override;

    CQFLineEdit* EntryField() const { return m_entry; }
    CQFLineEdit* NameField() const { return m_name; }
    CQFTextEdit* ExtensionField() const { return m_extensions; }

public slots:
    void slotFileExEditTextChanged(const QString& text);
    void slotFileInNameChanged(const QString& text);
    void slotFileInTypesChanged();

protected:
    // Typed characters that cannot be part of an extension are refused; pasted text passes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CheckTypes();
    void AddForm(const QList<QPair<QString, QWidget*>>& rows);

    CQFWaitBtn* m_ok = nullptr;
    CQFLineEdit* m_entry = nullptr;
    CQFLineEdit* m_name = nullptr;
    CQFTextEdit* m_extensions = nullptr;
    QStringList m_types;
    QList<int> m_refusedKeys;
};
