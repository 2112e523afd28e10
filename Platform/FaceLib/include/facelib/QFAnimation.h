// Frame animations and the pictures of computers, drives, folders and file types.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QTimer;

// Steps through its frames while started; without frames it only counts steps.
class CQFAnimationObj : public QObject {
    Q_OBJECT
public:
    explicit CQFAnimationObj(const QList<QPixmap>& frames = QList<QPixmap>(), int intervalMs = 80,
                             QObject* parent = nullptr);
    explicit CQFAnimationObj(const QStringList& pictures, int intervalMs = 80, QObject* parent = nullptr);
    ~CQFAnimationObj() override;
    void start();
    void stop();
    bool isRunning() const;
    int currentFrame() const { return m_frame; }
    QPixmap currentPixmap() const;
    void SetFrames(const QList<QPixmap>& frames);

signals:
    void frameChanged(int frame);

private:
    void OnTick();

    QList<QPixmap> m_frames;
    QTimer* m_timer;
    int m_frame = 0;
};

// Picture files for the browser's rows, drawn once from the style's icons into the
// user's private cache folder.
class CQFBrowserIconProc {
public:
    enum SysIconType { ICON_COMPUTER = 0, ICON_DRIVE = 1, ICON_NETWORK = 2, ICON_DESKTOP = 3,
                       ICON_TRASH = 4, ICON_FOLDER = 5, ICON_FILE = 6 };

    static CQFBrowserIconProc* CreateBrowseIconProc();
    virtual ~CQFBrowserIconProc();
    // The picture file of a kind; empty when it cannot be written.
    QString GetSysPixBufFileName(int type);
    // The picture file of a file's type, from its name (UTF-8).
    QString GetFileFileName(const char* utf8Name);
    QIcon GetSysIcon(int type) const;

private:
    CQFBrowserIconProc();
    QString Store(const QString& name, const QIcon& icon);
};
