// What a window asks the system for: files picked in a dialog and links opened. Production
// uses the Qt dialogs and the desktop's handler; tests put their own in place.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class CQFPopWnd;
class QWidget;

class IQFFileDialogs {
public:
    virtual ~IQFFileDialogs() = default;
    virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter) = 0;
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& caption,
                                         const QString& folder, const QString& filter) = 0;
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter) = 0;
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                         const QString& folder) = 0;
    // A save dialog whose file type matters: *chosenFilter names the type to preselect on
    // entry and the one the user chose on return. A provider that cannot tell leaves it as
    // it was.
    virtual QString GetSaveFileNameAndType(QWidget* parent, const QString& caption, const QString& folder,
                                           const QString& filter, QString* chosenFilter);
};

class IQFUrlOpener {
public:
    virtual ~IQFUrlOpener() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
};

namespace QFServices {

// The one in use (never null). Set null to go back to the system's.
IQFFileDialogs* FileDialogs();
void SetFileDialogs(IQFFileDialogs* dialogs);
IQFUrlOpener* UrlOpener();
void SetUrlOpener(IQFUrlOpener* opener);

// Called on the GUI thread each time a pop-up has entered its modal run (tests drive the
// window from here). Empty: nothing is called.
using ModalHook = std::function<void(CQFPopWnd*)>;
void SetModalHook(ModalHook hook);
void NotifyModalStarted(CQFPopWnd* window);

}  // namespace QFServices
