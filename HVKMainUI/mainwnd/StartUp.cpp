/*
 * Prepares the application before its windows appear: working folder, translations, configuration
 * files, colours and style sheet. CopyLanguageConfig ends by calling ApplyStyleSheet, which sets
 * the palette first and the sheet last. The translators are owned by the caller, who must keep
 * them alive while they are installed. RunUIPublicInit passes a CUIPublic method to the
 * asynchronous executor.
 */
#include "StartUp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPalette>
#include <QTextStream>
#include <QTranslator>
#include <QVariant>

#include "AsynExec.h"
#include "ConsoleConfig.h"
#include "UIPublic.h"
#include "facelib/Util.h"
#include "hvkos/ModuleLoader.h"

void SetWorkingDirToExe()
{
    const QString folder = QString::fromStdString(hvkos::ProgramFolder());
    if (folder.isEmpty()) {
        return;
    }
    // Relative paths now start at the program's folder, and Qt looks for its plug-ins there too.
    QDir::setCurrent(folder);
    QCoreApplication::addLibraryPath(folder);
}

void TranslateCategoryNames()
{
    // The seven names belong to the catalogue of the file-type filters (the global context).
    static const char* const kNames[] = {QT_TRANSLATE_NOOP("QObject", "Lib"),
                                         QT_TRANSLATE_NOOP("QObject", "Document"),
                                         QT_TRANSLATE_NOOP("QObject", "E-mail"),
                                         QT_TRANSLATE_NOOP("QObject", "Financial"),
                                         QT_TRANSLATE_NOOP("QObject", "Music"),
                                         QT_TRANSLATE_NOOP("QObject", "Picture"),
                                         QT_TRANSLATE_NOOP("QObject", "Video")};
    for (const char* name : kNames) {
        (void)QCoreApplication::translate("QObject", name);
    }
}

// The caller's pointer is both input and output: the old translator is removed and deleted first,
// so repeated calls do not pile up. It ends up null when there is no translation file.
void InstallLanguageTranslator(QApplication& app, QTranslator*& current)
{
    if (current) {
        app.removeTranslator(current);
        delete current;
        current = nullptr;
    }
    const QString file = GetTranslationFile();
    if (file.isEmpty()) {
        return;
    }
    auto* translator = new QTranslator();
    if (translator->load(file)) {
        app.installTranslator(translator);
    }
    // Handed over even when loading failed and nothing was installed, so that the next call or the
    // caller can still delete it.
    current = translator;
}

void InstallQtTranslator(QApplication& app, QTranslator& qtTranslator)
{
    QString path;
    if (GetLanguageSetting() == QLatin1String("zh")) {
        path = Util::getResFullPath(QStringLiteral("../string/qt_zh_CN.qm"));
    }
    if (path.isEmpty() || !qtTranslator.load(path)) {
        // An empty catalogue: no Qt text is translated.
        (void)qtTranslator.load(QString());
    }
    // Installed in either case; the caller's object must outlive its use by the application.
    app.installTranslator(&qtTranslator);
}

QString StyleSheetPrefix(const QString& fontSize, const QString& fontName)
{
    // Size "12px" and name "Arial" give *{font-size:12px;font-family:"Arial";}. Passing both to
    // one arg call keeps a percent sign in the first value from being taken as a placeholder.
    return QStringLiteral("*{font-size:%1;font-family:\"%2\";}\r\n").arg(fontSize, fontName);
}

void ApplyTextColours(QApplication& app)
{
    QPalette palette = app.palette();
    const QColor text(QStringLiteral("#303133"));
    const QColor faint(QStringLiteral("#a8abb2"));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled text takes the faint colour in all three roles, while placeholders are faint in
        // every group.
        const QColor& colour = group == QPalette::Disabled ? faint : text;
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(group, role, colour);
        }
        palette.setColor(group, QPalette::PlaceholderText, faint);
    }
    app.setPalette(palette);
}

void ApplyStyleSheet(QApplication& app)
{
    ApplyTextColours(app);
    // The pictures of files, folders and disks that the file lists take from the icon theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        // hicolor is only the fallback theme of the icon standard, so it counts as no choice; a
        // theme the desktop has set is kept.
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
    QString sheet = StyleSheetPrefix(ReadMainSetting(QStringLiteral("font_size")),
                                     ReadMainSetting(QStringLiteral("font_name")));
    // If the file cannot be opened, the font rule alone is applied. Otherwise that rule stands
    // first, and its * selector is the least specific, so the file's own rules can override it.
    QFile file(Util::getResFullPath(QStringLiteral("../res/StyleSheet.css")));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The sheet's pictures are named as the console names its files ("../res/..."); Qt
        // would look for them from the working folder, so they are made absolute here.
        const QString pictures = Util::getResFullPath(QStringLiteral("../res")) + QLatin1Char('/');
        // For example, url(../res/a.png) becomes url( followed by the full resource folder and
        // /a.png). Only this exact spelling is replaced; a quoted path would stay relative.
        sheet += QTextStream(&file).readAll().replace(QStringLiteral("url(../res/"), QStringLiteral("url(") + pictures);
    }
    app.setStyleSheet(sheet);
}

void CopyLanguageConfig(QApplication& app)
{
    const QString language = GetLanguageSetting();
    // The language's own files are copied before the defaults, and the sheet is applied after
    // both. CheckSingleInstance relies on this call to style its message.
    Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/multi/") + language + QStringLiteral("/uiconfig")));
    Util::copyConfig(Util::getResFullPath(QStringLiteral("../res/default")));
    ApplyStyleSheet(app);
}

RESULT64 RunUIPublicInit(CQFSyncObj* sync, const QString& name, CAsyncExeMgr* manager, CUIPublic* shared,
                         RESULT64 (CUIPublic::*member)())
{
    if (!shared) {
        // Reports failure without starting anything, as 0 stands for success in results such as
        // GetServerName's.
        return 1;
    }
    return RunAsynExec(sync, name, manager, shared, member);
}
