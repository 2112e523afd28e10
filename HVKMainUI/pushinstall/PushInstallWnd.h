// The "Remote Installation" window: the computers to install the client agent on, what the
// deployment manager (IUIDeployMgr) finds installed on each, and the installation run with
// its progress row by row. Opened modally from the navigation (an empty list), or once after
// start-up in preset mode, where it resumes the installations the deployment manager still
// holds and shows itself only when there are any.
//
// Closing always withdraws every listed computer from the deployment manager (its pending
// queries and its installations); during a run it asks first. Everything runs on the GUI
// thread: the deployment manager's own threads do the work and the window polls them
// (500 ms); cancelling and the machine-list export run on the window's workers.
#pragma once

#include <QMap>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "OVObject.h"
#include "PushInstallServices.h"
#include "UsageTracker.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUIDeployMgr.h"

class CMsgBox;
class CPushInstallSettings;
class CPushInstallTableDelegate;
class CQFComboBox;
class CQFEvtLoop;
class CQFImageButton;
class CQFLabel;
class CQFMenu;
class CQFPushBtn;
class CQFSyncObj;
class CQFTableWidget;
class CQFToolButton;
class QAction;
class QTableWidgetItem;
class QTimer;

class CPushInstallWnd : public CQFPopWnd {
    Q_OBJECT
public:
    enum AddMethod { ADD_BY_NAME = 0, ADD_FROM_NETWORK = 1, ADD_FROM_TXT = 2 };
    static constexpr int kMaxNameLength = 127;
    static constexpr int kMaxTxtNames = 2000;
    static constexpr int kPollMs = 500;

    CPushInstallWnd(QWidget* parent, bool preset);
    ~CPushInstallWnd() override;

    // The bottom-button callback (context: the window): 0 lets it close, -1 keeps it open.
    static int OnBottomButton(int id, void* context);
    int OnBottomButton(int id);
    // 0 when the window may close (every listed computer withdrawn), -1 when it stays.
    int ConfirmClose();
    // Ends the modal run of the settings window while it is open.
    void CloseSettingsWnd();

    // Rows.
    int AddRow(const QString& machine, const QString& stateText, const QString& userName, const QString& password);
    bool HasMachine(const QString& name) const;
    void AddClient(const QString& machine, const QString& userName, const QString& password);
    // The body of the add-computer entry once its window gave a computer.
    void AddComputer(const PushInstallNewComputer& computer);
    // The body of the text-file entry once its window gave a file.
    void AddFromTxtFile(const QString& path);
    bool ShowClientInfo(const GetClientInfoProgress& record);
    void LoadPackages();
    void FillPackageCombo(int row);
    CQFComboBox* PackageComboOfRow(int row) const;
    void SetRowBusy(int row, bool busy);

    // The run.
    void StartInstall();
    RESULT64 InstallClient(const QString& edition, const QString& machine, const QString& userName,
                           const QString& password);
    bool ShowInstallStatus(const SetupProgress& record);
    // Ends a row whose client-information query failed, with the query's error.
    void ShowQueryFailure(int row, RESULT64 err);
    void FinishInstall();
    void LoadExistingSetups();
    RESULT64 CancelAllInstalls(CQFSyncObj* waitButton);
    RESULT64 CancelInstall(QStringList names);
    // After a cancel that came too late for some computers: tells, per computer, which
    // were cancelled, which get the agent all the same and which had already got it (or
    // failed) before the cancel.
    void ShowCancelOutcome();
    void ExportMachineList();
    RESULT64 WriteMachineList(QString path, int* lastError);

    // What tests look at.
    CQFTableWidget* Table() const { return m_table; }
    CQFWaitBtn* ProceedButton() const { return m_proceed; }
    CQFToolButton* AddButton() const { return m_addButton; }
    CQFMenu* AddMenu() const { return m_addMenu; }
    CQFLabel* ResultLabel() const { return m_resultLabel; }
    CQFLabel* WarningLabel() const { return m_warning; }
    CPushInstallTableDelegate* Delegate() const { return m_delegate; }
    CPushInstallSettings* SettingsWnd() const { return m_settings; }
    QTimer* ClientInfoTimer() const { return m_clientTimer; }
    QTimer* ProgressTimer() const { return m_progressTimer; }
    bool IsRunning() const;
    bool IsFinished() const { return m_finished; }
    bool IsPreset() const { return m_preset; }
    CMsgBox* CloseQuestion() const { return m_closeQuestion; }
    const QStringList& Succeeded() const { return m_succeeded; }
    const QStringList& Failed() const { return m_failed; }
    const QStringList& CancelTooLate() const { return m_cancelTooLate; }
    const QStringList& InstalledBeforeCancel() const { return m_installedBeforeCancel; }
    const QMap<int, QString>& Packages() const { return m_packages; }
    QPair<CQFPushBtn*, CQFImageButton*> RowButtons(int row) const;

public slots:
    void on_menuitem_clicked(QAction* action);
    void on_applyall_clicked();
    void on_delete_clicked(int id = 0);
    // The pointer on a cell: the hand over the account's cells.
    void on_cell_enter(int row, int column);
    void on_proceed_timeout();
    void on_item_clicked(QTableWidgetItem* item);
    void on_edit_finish(int row);
    void on_getclient_timeout();

protected:
    // The Apply to All and Delete buttons of that row shown, every other row's hidden (-1: none);
    // the table's row buttons, called for the row in hand.
    void ShowRowButtons(int row);

    void OnClose() override;

private:
    void BuildWindow();
    QWidget* BuildContent();
    void BuildTable();
    QWidget* MakePackageCombo();
    QWidget* MakeRowButtons();
    void AddByNameOrIp();
    void AddFromNetwork();
    void AddFromTxt();
    int RowOfButton(QObject* sender, bool applyAll) const;
    int RowOfMachine(const QString& machine) const;
    QTableWidgetItem* Item(int row, int column) const;
    void ShowProgressColumns();
    void WriteUsageRecord(const std::vector<SetupProgress>& tasks);

    CAsyncExeMgr m_executors;
    QMap<QTableWidgetItem*, QPair<CQFPushBtn*, CQFImageButton*>> m_rowButtons;
    int m_addMethod = ADD_BY_NAME;
    uint64_t m_browseMs = 0;
    bool m_preset;
    bool m_finished = false;
    COvAutoPtr<IUIDeployMgr> m_deployMgr;
    QTimer* m_clientTimer = nullptr;
    QTimer* m_progressTimer = nullptr;
    QMap<int, QString> m_packages;
    CQFEvtLoop* m_waitLoop = nullptr;
    QStringList m_succeeded;
    QStringList m_failed;
    QStringList m_queryFailed;      // of the run: not installed, their query failed
    QStringList m_cancelledInTime;  // of the last cancel
    QStringList m_cancelTooLate;    // of the last cancel: their installer had started
    QStringList m_installedBeforeCancel;  // of the last cancel: installed before it came
    QStringList m_failedBeforeCancel;     // of the last cancel: failed before it came
    CUsageStopwatch m_opened;
    uint64_t m_openToStartMs = 0;
    CUsageStopwatch m_started;
    CPushInstallSettings* m_settings = nullptr;
    CQFLabel* m_warning = nullptr;
    CMsgBox* m_closeQuestion = nullptr;  // the close question while it is open

    CQFToolButton* m_addButton = nullptr;
    CQFMenu* m_addMenu = nullptr;
    CQFLabel* m_resultLabel = nullptr;
    CQFTableWidget* m_table = nullptr;
    CPushInstallTableDelegate* m_delegate = nullptr;
    CQFWaitBtn* m_proceed = nullptr;
};
