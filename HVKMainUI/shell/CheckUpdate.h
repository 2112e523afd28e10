// The update check: asks the update-information module whether a newer console exists (on
// a worker) and shows the answer. A manual check shows its own window while it waits and
// always answers; an automatic one shows only a new version. The page the feed names is
// opened only when it is an http or https address.
#pragma once

#include <QString>
#include <cstdint>

#include "ResultCode.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFSyncObj.h"

class CQFAnimationObj;
class QLabel;
class QVBoxLayout;

// The caller's version that the feed is compared with.
constexpr int32_t kConsoleMajorVersion = 13;
constexpr int32_t kConsoleMinorVersion = 2;
constexpr int kUpdatePageUnits = 520;

// The module's answer: its result, or -1 when the module or its export is missing.
int CallHasUpdate(const char16_t* feedAddress, uint32_t* hasUpdate, uint32_t* major, uint32_t* minor,
                  char16_t* page, int32_t pageUnits);

class CCheckUpdateWaitWin : public CQFPopWnd, public CQFSyncObj {
    Q_OBJECT
public:
    explicit CCheckUpdateWaitWin(QWidget* parent = nullptr);
    ~CCheckUpdateWaitWin() override;
    // Runs modally until the user closes it.
    void ShowResult(bool hasNew, const QString& latestVersion, const QString& pageUrl);
    void run(CQFEvtLoop* loop) override;
    void exit(CQFEvtLoop* loop) override;

    QWidget* ProgressBox() const { return m_progress; }
    QWidget* ResultBox() const { return m_result; }

private slots:
    void onFrameChanged(int frame);

private:
    CQFAnimationObj* m_animation = nullptr;
    QLabel* m_animationLabel = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_result = nullptr;
    QVBoxLayout* m_resultBox = nullptr;
};

class CCheckUpdate {
public:
    CCheckUpdate(CQFSyncObj* waitIndicator, QWidget* parent);
    virtual ~CCheckUpdate();
    void Run(bool automatic);
    RESULT64 QueryUpdate(uint32_t* hasUpdate, uint32_t* major, uint32_t* minor, char16_t* pageUrl, int pageUnits);

private:
    CAsyncExeMgr m_exeMgr;
    CQFSyncObj* m_waitIndicator;
    QWidget* m_parent;
};
