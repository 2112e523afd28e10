// The task wizard: the modal window in which a backup task is created or edited. It holds
// the task's content (or, for one computer, its source area), destination, name and
// description, scheme, options and the computers a new task is deployed to; on OK it
// builds the task document and hands it to the task service (CreateTask or UpdateTask).
// The last scheme used is kept in a file on the console server, reached through the remote
// file interface of "DiskIO.dll".
//
// Every call to the task service and to the remote files runs on the GUI thread: they are
// short requests of one window that the user waits for.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "JBuilder.h"
#include "OVObject.h"
#include "TaskComputerPicker.h"
#include "TaskDocument.h"
#include "TaskSourceArea.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IFileOP.h"
#include "interfaces/IHVKTask.h"

class CQFComboBox;
class CQFLineEdit;
class CQFLinkerButton;
class CQFPushBtn;
class CQFTextEdit;
class QComboBox;
class QKeyEvent;
class QVBoxLayout;

// Result codes of the wizard (fixed values).
constexpr RESULT64 ADDTASK_E_PATH_TOO_LONG = 0x7790304;   // the image path reaches 259 characters
constexpr RESULT64 ADDTASK_E_NAME_REFUSED = 0x2AD0303;    // the service refused the name
constexpr RESULT64 ADDTASK_E_NO_TASK_IMP = 0x5A20001;     // no task interface at create time
// The image path must stay shorter than this.
constexpr int kImagePathLimit = 259;

class CAddTaskWnd : public CQFPopWnd, public ITaskSourceHost {
    Q_OBJECT
public:
    // An empty taskId makes a new task; a hostId makes a task of that computer.
    CAddTaskWnd(const QString& taskId, QWidget* parent, const QString& hostId, const QString& hostName, int kind);
    ~CAddTaskWnd() override;

    void UnRun() override;
    bool proceedBtnClicked(int button) override;
    // The id the last create step made (empty when none was made).
    QString GetNewTaskId() const { return m_newTaskId; }

    // Where the wizard takes its remote file interface (a new object with one reference, or
    // null). An empty function binds "GetRemoteFIOImp" of "DiskIO.dll" with the message centre.
    using FileOpSource = std::function<IFileOP*()>;
    static void SetFileOpSource(FileOpSource source);

    // ITaskSourceHost.
    QWidget* HostWindow() override { return this; }
    bool IsEditMode() const override { return m_editMode; }
    CJBuilder& StoredDocument() override;
    QString NameText() const override;
    void SetNameText(const QString& text) override;
    QString DescriptionText() const override;
    void SetDescriptionText(const QString& text) override;
    bool IsNameTyped() const override { return m_nameTyped; }
    QString DefaultTaskName(const QString& base) override;
    void EnableProceed(bool enable) override;
    void FocusProceed() override;
    void CheckNextStatus() override;
    void ShowError(RESULT64 code) override;

    // 0 when destination + "\" + N + "\" + N + "_20170101_Increment_v000.kzb" (N = server
    // name + "_" + name) stays under 259 characters, else ADDTASK_E_PATH_TOO_LONG.
    RESULT64 CheckImagePathLength();
    bool HasLastUsedScheme();
    bool IsLastUsedSchemeSelected() const;
    int Kind() const;

    // For tests and the opener's checks.
    QComboBox* ContentBox() const { return m_contentBox; }
    QComboBox* DestinationBox() const { return m_destinationBox; }
    CQFLineEdit* NameField() const { return m_name; }
    CQFTextEdit* DescriptionField() const { return m_description; }
    QComboBox* SchemeBox() const { return m_schemeBox; }
    CQFLinkerButton* ScheduleLink() const { return m_scheduleLink; }
    CQFLinkerButton* CleanupLink() const { return m_cleanupLink; }
    CQFLinkerButton* DeployLink() const { return m_deployLink; }
    CQFPushBtn* OptionsButton() const { return m_optionsButton; }
    CQFPushBtn* ContentEditButton() const { return m_contentEdit; }
    CQFPushBtn* DestinationEditButton() const { return m_destinationEdit; }
    const QStringList& ChosenComputers() const { return m_chosenComputers; }
    QString LastUsedSchemePath() const { return m_schemePath; }
    ITaskSourceArea* SourceArea() const { return m_sourceArea.get(); }

public slots:
    void onSelectSrc();
    void onSelectDst();
    void onZaruvoOption();
    void onDeployClicked();
    void onSrcComboxActived(const QString& text);
    void CheckNextStatus(const QString& text);
    void OnTaskNameKeyReleased(QKeyEvent* event);
    void slotDoScheme(int linkId);
    void onComboxIndexChanged(int index);

private:
    struct ContentHistoryEntry {
        QString name;
        bool isDisk = true;
    };

    void BindInterfaces();
    void LoadTask();
    void BuildWindow();
    QWidget* BuildContentRow(QVBoxLayout* layout);
    void BuildSchemeArea(QVBoxLayout* layout);
    void LoadFromTask();
    void PutOnTop(QComboBox* box, const QString& text);
    void RecordContentHistory();
    void ShowScheduleSummary(CJBuilder& schedule);
    void ShowCleanupSummary(CJBuilder& cleanup);
    void ShowSummaries();
    DestinationEntry FindDestination(const QString& path) const;

    RESULT64 SaveTask(const QString& contentText, const QString& destination, const QString& name,
                      const QString& description);
    RESULT64 SendCreateTask(CJBuilder& doc);
    void LoadLastUsedScheme();
    void SaveLastUsedScheme();
    void ReportUsage(RESULT64 result, const QString& contentText, const QString& destination, uint64_t elapsedMs);

    // From the constructor.
    QString m_taskId;
    QString m_hostId;
    QString m_hostName;
    int m_kind;
    const bool m_editMode;
    bool m_nameTyped = false;
    bool m_schemeEditedHere = false;
    bool m_optionsOpenedHere = false;

    COvAutoPtr<IHVKTask> m_task;
    COvAutoPtr<IFileOP> m_files;

    std::u16string m_storedText;
    std::unique_ptr<CJBuilder> m_stored;  // null until a stored text was read
    CJBuilder m_option;                   // null until the options window was opened
    SchemeDocs m_schemes;
    QString m_newTaskId;
    QStringList m_chosenComputers;
    HostsByGroup m_deploySelection;
    QMap<QString, ContentHistoryEntry> m_contentHistory;
    QMap<QString, DestinationEntry> m_destinations;
    QString m_schemePath;
    std::unique_ptr<ITaskSourceArea> m_sourceArea;

    QComboBox* m_contentBox = nullptr;
    CQFPushBtn* m_contentEdit = nullptr;
    QComboBox* m_destinationBox = nullptr;
    CQFPushBtn* m_destinationEdit = nullptr;
    CQFLineEdit* m_name = nullptr;
    CQFTextEdit* m_description = nullptr;
    QComboBox* m_schemeBox = nullptr;
    CQFLinkerButton* m_scheduleLink = nullptr;
    CQFLinkerButton* m_cleanupLink = nullptr;
    CQFLinkerButton* m_deployLink = nullptr;
    CQFPushBtn* m_optionsButton = nullptr;
};

// Runs the wizard modally over parent; gives its result and, after result 4 of a new task,
// the new task's id.
int RunTaskWizard(const QString& taskId, QWidget* parent, const QString& hostId, const QString& hostName, int kind,
                  QString* newTaskId = nullptr);

// Fills the page services' and the navigation's wizard hooks with the wizard.
void InstallTaskWizard();
