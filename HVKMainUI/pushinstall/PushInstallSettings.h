// The "Remote installation settings" window: the installation folder on the clients and the
// two installation switches that the deployment service keeps, the package the service
// holds for this console's version, and the upload of a new package with its progress.
// Everything goes through IUIDeployMgr; the upload runs in its thread and the window polls
// it every 80 ms. Cancelling an upload waits for it on a worker of the window.
#pragma once

#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUIDeployMgr.h"

class CQFCheckBox;
class CQFImageButton;
class CQFLabel;
class CQFLineEdit;
class CQFPushBtn;
class CQFSyncObj;
class QTimer;

class CPushInstallSettings : public CQFPopWnd {
    Q_OBJECT
public:
    static constexpr int kPollMs = 80;
    static constexpr int kEditionCode = 1;
    // What ConfirmCancelUpload gives when the user keeps the upload going.
    static constexpr RESULT64 kKeepUploading = MakeResult(0x5d0, 5);

    explicit CPushInstallSettings(QWidget* parent = nullptr);
    ~CPushInstallSettings() override;

    RESULT64 LoadSettings();
    RESULT64 SaveSettings();
    // Starts the upload of a local package (the platform's own path).
    void UploadPackage(const QString& path);
    void PollUpload();
    void SetIdle(bool idle);
    void PausePoll(bool pause);
    bool IsKnownPackage() const;
    // 0 when the window may close; kKeepUploading when the user keeps the upload; else the
    // cancellation's failure.
    RESULT64 ConfirmCancelUpload();
    RESULT64 CancelUploadWorker();

    bool proceedBtnClicked(int id) override;

    // What tests look at.
    CQFLineEdit* PathEdit() const { return m_pathEdit; }
    CQFCheckBox* JoinBox() const { return m_joinBox; }
    CQFCheckBox* OverwriteBox() const { return m_overwriteBox; }
    CQFLabel* PackageLabel() const { return m_packageLabel; }
    CQFPushBtn* UploadButton() const { return m_uploadButton; }
    CQFWaitBtn* CancelButton() const { return m_cancelButton; }
    CQFImageButton* ClearButton() const { return m_clearButton; }
    CQFLabel* InstallToLabel() const { return m_installTo; }
    CQFLabel* WarningLabel() const { return m_warning; }
    QWidget* HintPanel() const { return m_hintPanel; }
    QTimer* PollTimer() const { return m_timer; }
    const UploadProgress& Record() const { return m_record; }

public slots:
    void slotUploadBtnClicked(bool checked = false);
    void slotCancelBtnClicked(bool checked = false);
    void slotCloseBtnClicked(int id = 0);
    void on_timeout();
    void slotEditFinished();

protected:
    void OnClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitWindow();
    QWidget* MakeContent();
    void PaintPackageLabel();
    void ShowPackageWarning();
    RESULT64 RunAsync(CQFSyncObj* waitIndicator);

    CAsyncExeMgr m_executors;
    CQFLineEdit* m_pathEdit = nullptr;
    CQFCheckBox* m_joinBox = nullptr;
    CQFCheckBox* m_overwriteBox = nullptr;
    CQFLabel* m_packageLabel = nullptr;
    CQFPushBtn* m_uploadButton = nullptr;
    CQFWaitBtn* m_cancelButton = nullptr;
    CQFImageButton* m_clearButton = nullptr;
    QTimer* m_timer = nullptr;
    UploadProgress m_record{};
    COvAutoPtr<IUIDeployMgr> m_deployMgr;
    CQFLabel* m_installTo = nullptr;
    CQFLabel* m_warning = nullptr;
    QWidget* m_hintPanel = nullptr;
    QString m_version;
};
