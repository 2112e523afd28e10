// One row of the lists of the page "File filter": an exclusion entry, or a file-type group
// with its check box. Its buttons (Delete; Edit with Reset or Delete for a group) show
// only while the pointer is over the row and the row is enabled; a click anywhere on a
// group row checks or unchecks the group.
#pragma once

#include <QString>

#include "facelib/QFWidgets.h"

class CQFCheckBox;
class CQFLabel;
class CQFPushBtn;

class CFilterItem : public CQFStateWidget {
    Q_OBJECT
public:
    // exclude: an exclusion row (else a group row); isDefault: a standard group's row.
    CFilterItem(const QString& text, bool exclude, bool isDefault);

    bool isChecked() const;
    void setChecked(bool checked);
    bool IsExclude() const { return m_exclude; }
    bool IsDefault() const { return m_default; }
    // The entry or the group's name as stored, never its translated display text.
    QString GetText() const { return m_text; }

    CQFPushBtn* DeleteButton() const { return m_delete; }
    CQFPushBtn* EditButton() const { return m_edit; }
    CQFPushBtn* ResetButton() const { return m_reset; }
    CQFCheckBox* CheckBox() const { return m_check; }
    CQFLabel* Label() const { return m_label; }

    // The text a standard group's row shows: its name through the program's translations.
    static QString DisplayName(const QString& name);

signals:
    void sigDelete();
    void sigEdit();
    void sigReset();

public slots:
    void slotBtnClicked(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void OnExpose() override;
    void onEnter() override;
    void onLeave() override;

private:
    void BuildUi();
    CQFPushBtn* CreateButton(const QString& text, const QString& name);
    void ShowButtons(bool show);

    CQFPushBtn* m_delete = nullptr;
    CQFPushBtn* m_edit = nullptr;
    CQFPushBtn* m_reset = nullptr;
    CQFCheckBox* m_check = nullptr;
    CQFLabel* m_label = nullptr;
    bool m_exclude;
    bool m_default;
    QString m_text;
};
