// One row of the schedule manager's lists: its own copy of a schedule entry, the entry's
// summary (cut to the width there is, whole in the tooltip) and the links "Edit" and
// "Delete". The row never changes its entry; the manager tells rows apart by the sender of
// their signals.
#pragma once

#include <QString>

#include "JBuilder.h"
#include "facelib/QFWidgets.h"

class CQFLinkerButton;

class CScheduleItem : public CQFStateWidget {
    Q_OBJECT
public:
    explicit CScheduleItem(CJBuilder entry);
    ~CScheduleItem() override;

    CJBuilder GetEntry() const { return m_entry; }
    // "backupmode" as a JSON integer; 0 for anything else.
    int32_t GetZaruvoMode() const;
    void SetEntry(const CJBuilder& entry);
    QString GetText() const { return m_summary; }
    static QString ScheduleText(const CJBuilder& entry);

    CQFLabel* SummaryLabel() const { return m_label; }
    CQFLinkerButton* EditLink() const { return m_edit; }
    CQFLinkerButton* DeleteLink() const { return m_delete; }

signals:
    void sigEditItem();
    void sigDelItem();

private slots:
    void slotEditItemClicked();
    void slotDeleteItemClicked();

protected:
    void OnExpose() override;

private:
    void Summarise();

    QString m_summary;
    CJBuilder m_entry;
    CQFLinkerButton* m_edit = nullptr;
    CQFLinkerButton* m_delete = nullptr;
    CQFLabel* m_label = nullptr;
};
