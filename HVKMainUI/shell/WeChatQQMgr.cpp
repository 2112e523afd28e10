/*
 * Holds the picture, address and version of the follow-us set, refreshes them on a thread and
 * shows the picture in a window. Creating the manager reads the local files at once; StartUpdate()
 * then runs UpdateThread::run(), which downloads new settings, compares versions, fetches the
 * picture if it is newer and calls Reload(). The window takes its picture from the manager. At
 * exit DeleteInstance() has to stop the thread before the manager may go.
 */
#include "WeChatQQMgr.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QVBoxLayout>
#include <QVariant>
#include <cstdio>

#include "ModuleBinding.h"
#include "facelib/Util.h"
#include "interfaces/IOvDownload.h"

namespace {

CWeChatQQMgr* g_instance = nullptr;
QString g_folder;

// The download module takes texts of at most 519 characters.
constexpr int kMaxPathChars = 519;

const QString kSection = QStringLiteral("MainLand");

QString ReadSetting(const QString& file, const QString& key)
{
    QVariant value;
    Util::readIniEx(kSection, key, value, file);
    // A value left unset becomes an empty text, and toInt() of that gives version 0.
    return value.toString();
}

// Absolute, so the path keeps its meaning if the working directory changes later.
QString Native(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// Renames over the target in one step (POSIX rename replaces it); the old file stays when
// the rename fails.
bool ReplaceWith(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool Download(OvdDownloadProc download, uint32_t handle, const QString& source, const QString& target)
{
    // Counted in UTF-16 units: 519 still passes, 520 is refused without calling the module.
    if (source.size() > kMaxPathChars || target.size() > kMaxPathChars) {
        return false;
    }
    // The module reports success as 0. Both strings outlive the call, so the utf16() pointers stay
    // valid throughout it.
    return download(handle, reinterpret_cast<const char16_t*>(source.utf16()),
                    reinterpret_cast<const char16_t*>(target.utf16()), 0, 0, 1) == 0;
}

}  // namespace

void CWeChatQQMgr::SetResourceFolderForTests(const QString& folder) { g_folder = folder; }

QString CWeChatQQMgr::ResourceFile(const QString& name)
{
    if (!g_folder.isEmpty()) {
        return g_folder + QLatin1Char('/') + name;
    }
    return Util::getResFullPath(QStringLiteral("../res/CNVer/") + name);
}

CWeChatQQMgr* CWeChatQQMgr::GetInstance()
{
    if (!g_instance) {
        g_instance = new CWeChatQQMgr();
    }
    return g_instance;
}

bool CWeChatQQMgr::DeleteInstance(int waitMs)
{
    // No manager counts as done, so calling this again after a success is harmless.
    if (!g_instance) {
        return true;
    }
    if (g_instance->m_thread) {
        // run() looks at this request only before a download starts; one already in progress goes
        // on to its end, hence the limited wait.
        g_instance->m_thread->requestInterruption();
        if (!g_instance->m_thread->wait(waitMs)) {
            // g_instance is kept, so a later call can try again.
            return false;
        }
    }
    // Deletes the thread object too, because it is a child of the manager.
    delete g_instance;
    g_instance = nullptr;
    return true;
}

CWeChatQQMgr::CWeChatQQMgr() : m_thread(new UpdateThread(this)) { Reload(); }

CWeChatQQMgr::~CWeChatQQMgr() = default;

void CWeChatQQMgr::Reload()
{
    const QString file = ResourceFile(QStringLiteral("mainland.ini"));
    // run() calls this from the update thread while the getters may be reading the address or
    // picture.
    QMutexLocker guard(&m_lock);
    m_resVersion = ReadSetting(file, QStringLiteral("WeChatResVersion")).toInt();
    m_qqUrl = ReadSetting(file, QStringLiteral("QQUrl"));
    m_picture = QPixmap(ResourceFile(QStringLiteral("pic_erweima.png")));
}

QString CWeChatQQMgr::GetQQUrl()
{
    QMutexLocker guard(&m_lock);
    return m_qqUrl;
}

QPixmap CWeChatQQMgr::GetPicture()
{
    QMutexLocker guard(&m_lock);
    return m_picture;
}

void CWeChatQQMgr::StartUpdate()
{
    if (m_thread) {
        // QThread::start() does nothing when the thread is already running, so repeated calls do
        // not start a second update.
        m_thread->start();
    }
}

void UpdateThread::run()
{
    // Read directly instead of through GetInstance(), so the thread never creates a manager
    // itself.
    CWeChatQQMgr* manager = g_instance;
    if (!manager) {
        return;
    }
    const QString settings = Native(CWeChatQQMgr::ResourceFile(QStringLiteral("mainland.ini")));
    const QString picture = Native(CWeChatQQMgr::ResourceFile(QStringLiteral("pic_erweima.png")));
    const QString tempSettings = Native(CWeChatQQMgr::ResourceFile(QStringLiteral("_temp.ini")));
    const QString tempPicture = Native(CWeChatQQMgr::ResourceFile(QStringLiteral("_temp.png")));

    const QString updateUrl = ReadSetting(settings, QStringLiteral("UpdateUrl"));
    // Without an address the update ends before the download module is even loaded.
    if (updateUrl.isEmpty()) {
        return;
    }
    auto init = reinterpret_cast<OvdInitProc>(LoadProc("OvDownload.dll", "ovd_init"));
    auto download = reinterpret_cast<OvdDownloadProc>(LoadProc("OvDownload.dll", "ovd_download"));
    auto uninit = reinterpret_cast<OvdUninitProc>(LoadProc("OvDownload.dll", "ovd_uninit"));
    // All three are checked before init, so a handle that was opened can also be closed.
    if (!init || !download || !uninit) {
        return;
    }
    // Removes what an earlier run may have left, so the values read below come from this download.
    QFile::remove(tempSettings);
    uint32_t handle = 0;
    if (init(&handle) != 0) {
        return;
    }
    if (!isInterruptionRequested() && Download(download, handle, updateUrl, tempSettings)) {
        // Both values are read before the rename, which takes the temporary file away.
        const int newVersion = ReadSetting(tempSettings, QStringLiteral("WeChatResVersion")).toInt();
        const QString pictureUrl = ReadSetting(tempSettings, QStringLiteral("WeChatUpdateUrl"));
        if (!ReplaceWith(tempSettings, settings)) {
            QFile::remove(tempSettings);
        } else if (newVersion > manager->GetResVersion() && !pictureUrl.isEmpty() && !isInterruptionRequested()) {
            QFile::remove(tempPicture);
            if (Download(download, handle, pictureUrl, tempPicture)) {
                if (ReplaceWith(tempPicture, picture)) {
                    // Comes after both renames, so version, address and picture are read from the
                    // new files.
                    manager->Reload();
                } else {
                    QFile::remove(tempPicture);
                }
            }
        }
    }
    // Every path after a successful init ends here; a return added above would leave the handle
    // open.
    uninit(handle);
}

CGuanZhuWeChat::CGuanZhuWeChat(QWidget* parent) : CQFPopWnd(parent)
{
    Init();
    SetWindowTitle(tr("Guanzhu Gongzhonghao"));
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetBottomHeight(0);
    SetMainBoxBorder(0, 0, 0, 0);
    setFixedSize(290, 346);
    auto* box = new QVBoxLayout();
    box->setContentsMargins(0, 16, 0, 0);
    auto* pictureRow = new QHBoxLayout();
    auto* picture = new QLabel();
    picture->setObjectName(QStringLiteral("FollowUsPicture"));
    // Taken once when the window is built; a later update does not change a window already open.
    picture->setPixmap(CWeChatQQMgr::GetInstance()->GetPicture());
    pictureRow->addStretch();
    pictureRow->addWidget(picture);
    pictureRow->addStretch();
    box->addLayout(pictureRow);
    box->addSpacing(16);
    for (const QString& text : {tr("Scan the code to follow Gongzhonghao"), tr("Receive the latest product information")}) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignHCenter);
        box->addWidget(label);
    }
    // Takes the remaining height, so the picture and texts stay at the top.
    box->addStretch();
    AppendContent(box);
}
