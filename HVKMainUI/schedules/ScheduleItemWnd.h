// The "Zaruvo Scheme" window: one schedule entry edited on five pages (One-time, Daily,
// Weekly, Monthly, Upon Event). The page shown when "Add" is pressed decides the entry's
// type; the entry document is the caller's and is written only by "Add" (result 4).
#pragma once

#include <QList>
#include <QStringList>
#include <QTime>

#include "JBuilder.h"
#include "ScheduleEntry.h"
#include "facelib/QFPopWnd.h"

class CMonthDaySelecter;
class CQFCheckBox;
class CQFComboBox;
class CQFDateSelector;
class CQFLabel;
class CQFPushBtn;
class CTabPageItem;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;

class CScheduleItemWnd : public CQFPopWnd {
    Q_OBJECT
public:
    enum Page { PAGE_ONETIME = 0, PAGE_DAILY, PAGE_WEEKLY, PAGE_MONTHLY, PAGE_EVENT, PAGE_COUNT };

    // entry: the caller's document, read while the pages are built; text: kept, not used.
    CScheduleItemWnd(CJBuilder& entry, const QString& text, QWidget* parent = nullptr);
    ~CScheduleItemWnd() override;

    int CurrentPage() const { return m_page; }
    const QList<CTabPageItem*>& Headers() const { return m_headers; }
    CQFPushBtn* AddButton() const { return m_add; }
    CQFPushBtn* CancelButton() const { return m_cancel; }

    // The widgets of one page, for the window's own code and its tests.
    struct DatesRow {
        CQFDateSelector* start = nullptr;
        CQFCheckBox* expire = nullptr;
        CQFDateSelector* expiry = nullptr;
    };
    struct TimesOfDay {
        QButtonGroup* group = nullptr;
        QRadioButton* at = nullptr;
        QTimeEdit* atTime = nullptr;
        QRadioButton* every = nullptr;
        QWidget* intervalRow = nullptr;
        QSpinBox* interval = nullptr;
        QComboBox* unit = nullptr;
        QTimeEdit* from = nullptr;
        QTimeEdit* to = nullptr;
        CQFLabel* error = nullptr;
    };
    struct PageWidgets {
        QWidget* page = nullptr;
        DatesRow dates;       // Daily, Weekly, Monthly, Upon Event
        TimesOfDay times;     // Daily, Weekly, Monthly
        CQFComboBox* backupMode = nullptr;
        CQFDateSelector* onceDate = nullptr;  // One-time
        QTimeEdit* onceTime = nullptr;
        QSpinBox* period = nullptr;           // Daily, Weekly
        QList<CQFCheckBox*> weekDays;         // Weekly, in display order
        CMonthDaySelecter* months = nullptr;  // Monthly
        CMonthDaySelecter* days = nullptr;
        CMonthDaySelecter* weekNumbers = nullptr;
        CMonthDaySelecter* monthWeekDays = nullptr;
        QButtonGroup* monthMode = nullptr;
        QRadioButton* dayMode = nullptr;
        QRadioButton* weekMode = nullptr;
        QComboBox* event = nullptr;           // Upon Event
    };
    const PageWidgets& Widgets(int page) const { return m_pages[page]; }

private slots:
    void slotBtnAdd();
    void slotBtnCancel();
    void slotFocusItemClicked(CTabPageItem* item);
    void slotChkExpireClicked(int state);
    void slotStartDateEditFinish();
    void slotEndDateEditFinish();
    void slotBtnGroupReleased(int id);
    void slotMonthBtnGroupReleased(int id);
    void slotDayFromToTimeEditFinish();
    void slotWeeklyCheckBoxChecked(int state);
    void slotMonthlySelItemsChanged();
    void slotDayFromToTimeChanged(const QTime& time);

private:
    // Building (ScheduleItemPages.cpp).
    void BuildFrame();
    QWidget* BuildOneTime(bool load);
    QWidget* BuildDaily(bool load);
    QWidget* BuildWeekly(bool load);
    QWidget* BuildMonthly(bool load);
    QWidget* BuildUponEvent(bool load);
    QVBoxLayout* NewPage(int page);
    void AddDatesRow(int page, QVBoxLayout* layout);
    void AddTimesOfDay(int page, QVBoxLayout* layout);
    void AddBackupModeRow(int page, QVBoxLayout* layout);

    // Loading and saving (ScheduleItemWnd.cpp).
    void LoadOneTime(const ScheduleEntryValues& values);
    void LoadDaily(const ScheduleEntryValues& values);
    void LoadWeekly(const ScheduleEntryValues& values);
    void LoadMonthly(const ScheduleEntryValues& values);
    void LoadUponEvent(const ScheduleEntryValues& values);
    void LoadDates(int page, const ScheduleEntryValues& values);
    void LoadDayTimes(int page, const ScheduleTimesOfDay& times);
    void LoadZaruvoMode(int page, const ScheduleEntryValues& values);
    int SaveOneTime(ScheduleEntryValues& values) const;
    int SaveDaily(ScheduleEntryValues& values) const;
    int SaveWeekly(ScheduleEntryValues& values) const;
    int SaveMonthly(ScheduleEntryValues& values) const;
    int SaveUponEvent(ScheduleEntryValues& values) const;
    int SaveDates(int page, ScheduleEntryValues& values) const;
    int SaveDayTimes(int page, ScheduleEntryValues& values) const;
    int SaveZaruvoMode(int page, ScheduleEntryValues& values) const;

    // The rules between the fields.
    void ApplyTimesMode(int page, int id);
    void ApplyMonthMode(int id);
    void CheckFromTo(int page);
    void UpdateAddButton();
    int PageOfSender() const;

    CJBuilder& m_entry;
    ScheduleEntryValues m_loaded;
    QList<CTabPageItem*> m_headers;
    int m_page = -1;
    QString m_text;
    QWidget* m_tabColumn = nullptr;
    QVBoxLayout* m_tabLayout = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    CQFPushBtn* m_add = nullptr;
    CQFPushBtn* m_cancel = nullptr;
    PageWidgets m_pages[PAGE_COUNT];
    QStringList m_weekdayNames;  // Sunday first
    QStringList m_monthNames;
    QStringList m_weekNumberNames;
    QStringList m_eventNames;
};
