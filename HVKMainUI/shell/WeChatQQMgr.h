// The regional edition's follow-us set below "../res/CNVer/": the settings file
// "mainland.ini" [MainLand] (picture version, online-service address, where new copies come
// from) and the picture "pic_erweima.png". One manager per process holds what they contain;
// its update thread refreshes the set once through the download module. Every download
// goes to a temporary file and replaces its target by a rename only when it succeeded, so a
// failed step never loses a file.
#pragma once

#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThread>

#include "facelib/QFPopWnd.h"

class CWeChatQQMgr;

class UpdateThread : public QThread {
    Q_OBJECT
public:
    explicit UpdateThread(QObject* parent) : QThread(parent) {}

protected:
    void run() override;
};

class CWeChatQQMgr : public QObject {
    Q_OBJECT
public:
    static CWeChatQQMgr* GetInstance();
    // At exit: asks the update to stop and waits at most waitMs for it; only a manager
    // whose thread has ended is deleted (one still downloading is left to the process end,
    // since a running thread must not be destroyed). True when it was deleted.
    static bool DeleteInstance(int waitMs);

    void Reload();
    QString GetQQUrl();
    QPixmap GetPicture();
    int GetResVersion() const { return m_resVersion; }
    void StartUpdate();
    bool IsUpdating() const { return m_thread && m_thread->isRunning(); }

    // The folder of the set (tests use their own); empty: "../res/CNVer/".
    static void SetResourceFolderForTests(const QString& folder);
    static QString ResourceFile(const QString& name);

private:
    friend class UpdateThread;
    CWeChatQQMgr();
    ~CWeChatQQMgr() override;

    int m_resVersion = 0;
    UpdateThread* m_thread = nullptr;
    QMutex m_lock;
    QString m_qqUrl;
    QPixmap m_picture;
};

// The follow-us window: the picture and two lines of text.
class CGuanZhuWeChat : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CGuanZhuWeChat(QWidget* parent = nullptr);
};
