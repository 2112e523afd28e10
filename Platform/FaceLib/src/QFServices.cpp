/*
 * Holds the process-wide services for file dialogs, for opening URLs and for announcing modal
 * windows. The getters return the replacement that was set, or else the built-in Qt
 * implementation, so their result is not null. Replacements are kept as raw pointers and not
 * deleted here: they must outlive their use, or be unset first.
 */
#include "facelib/QFServices.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace {

class CSystemFileDialogs : public IQFFileDialogs {
public:
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }
    QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) override
    {
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
    }
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter);
    }
    QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& folder) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, folder);
    }
    // Qt writes the filter the user picked to chosenFilter, unless that pointer is null.
    QString GetSaveFileNameAndType(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter, QString* chosenFilter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter, chosenFilter);
    }
};

class CSystemUrlOpener : public IQFUrlOpener {
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

CSystemFileDialogs g_systemDialogs;
CSystemUrlOpener g_systemOpener;
// Null stands for the built-in object, so passing null to a setter brings the default back.
IQFFileDialogs* g_dialogs = nullptr;
IQFUrlOpener* g_opener = nullptr;
QFServices::ModalHook g_modalHook;

}  // namespace

// Fallback for implementations that cannot tell the chosen type: it asks for the name alone and
// leaves the caller's filter string untouched, so callers should give that string a value
// beforehand.
QString IQFFileDialogs::GetSaveFileNameAndType(QWidget* parent, const QString& caption, const QString& folder,
                                               const QString& filter, QString*)
{
    return GetSaveFileName(parent, caption, folder, filter);
}

namespace QFServices {

IQFFileDialogs* FileDialogs() { return g_dialogs ? g_dialogs : &g_systemDialogs; }
void SetFileDialogs(IQFFileDialogs* dialogs) { g_dialogs = dialogs; }
IQFUrlOpener* UrlOpener() { return g_opener ? g_opener : &g_systemOpener; }
void SetUrlOpener(IQFUrlOpener* opener) { g_opener = opener; }
void SetModalHook(ModalHook hook) { g_modalHook = std::move(hook); }

// CQFPopWnd::exec calls this from a timer, so the hook runs inside the event loop of the window it
// is given.
void NotifyModalStarted(CQFPopWnd* window)
{
    if (g_modalHook) {
        ModalHook hook = g_modalHook;  // the hook may replace itself
        hook(window);
    }
}

}  // namespace QFServices
