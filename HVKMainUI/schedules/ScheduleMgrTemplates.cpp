// Scheme templates of the schedule manager: loading one into the window, saving the
// window's scheme as one.
#include <QDate>
#include <QDir>
#include <QTimer>

#include "ScheduleMgrWnd.h"
#include "ScheduleServices.h"
#include "SchemeFile.h"
#include "facelib/QFButtons.h"
#include "facelib/QFServices.h"
#include "facelib/QFWidgets.h"

namespace {

// The load and save dialogs share this filter.
const QString kFilter = QStringLiteral("Scheme file (*.scheme)");
const QString kExtension = QStringLiteral(".scheme");

}  // namespace

// The button itself loads a template and its one menu entry saves one. The label starts without
// text and is filled by slotBtnSaveAs.
void CScheduleMgrWnd::BuildTemplateControls()
{
    m_templateButton = new CQFDropdownBtn(tr("Load from template"), {tr("Save as template")});
    connect(m_templateButton, &CQFDropdownBtn::sigBtnClicked, this, &CScheduleMgrWnd::slotBtnLoadFromTemplate);
    connect(m_templateButton, &CQFDropdownBtn::sigMenuItemClicked, this, &CScheduleMgrWnd::slotBtnSaveAs);
    m_templateLabel = new CQFLabel();
    PrependWidget(m_templateButton);
    PrependWidget(m_templateLabel);
}

bool CScheduleMgrWnd::TemplateFolderReady()
{
    // A file dialog handed a folder that does not exist opens in the working folder (the
    // program's): the folder is made first, and without it no dialog is opened.
    if (MakeSchemeTemplateFolder()) {
        return true;
    }
    ScheduleShowWarning(this, tr("The template folder \"%1\" could not be created.")
                                  .arg(QDir::toNativeSeparators(SchemeTemplateFolder())));
    return false;
}

void CScheduleMgrWnd::slotBtnLoadFromTemplate(int)
{
    if (!TemplateFolderReady()) {
        return;
    }
    const QString path =
        QFServices::FileDialogs()->GetOpenFileName(this, tr("Load from template"), SchemeTemplateFolder(), kFilter);
    // An empty path means that nothing was picked, and the window stays as it is.
    if (!path.isEmpty()) {
        LoadTemplateFile(path);
    }
}

// The template is read into the window's own pair of documents and shown from there. The caller's
// documents keep their content until Save collects the controls. When the file cannot be read, 1
// is returned before a control or the title is touched.
int CScheduleMgrWnd::LoadTemplateFile(const QString& path)
{
    if (!ReadSchemeTemplate(path, m_templateScheme, m_templatePreserve)) {
        ScheduleShowWarning(this, tr("The selected template file is invalid."));
        return 1;
    }
    LoadSchedules(m_templateScheme.Value());
    LoadCleanup(ReadCleanupRule(m_templatePreserve.Value()));
    LoadAdvanced(m_templateScheme.Value());
    QString name;
    // Without a name from the path the old title stays; the load still counts as done.
    if (SchemeTemplateName(path, name)) {
        SetTitleText(tr("Zaruvo scheme - Custom(%1)").arg(name));
    }
    return 0;
}

void CScheduleMgrWnd::slotBtnSaveAs(int)
{
    if (!TemplateFolderReady()) {
        return;
    }
    // On 1 May 2024 the untranslated suggestion ends in "New Custom Template_20240501"; the
    // extension follows further down.
    const QString suggested = SchemeTemplateFolder() + QLatin1Char('/') +
                              tr("New Custom Template_%1").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    QString path = QFServices::FileDialogs()->GetSaveFileName(this, tr("Save as template"), suggested, kFilter);
    // An empty path, or one of at most two characters such as a bare "C:", ends the save before
    // anything is written.
    if (path.size() <= 2) {
        return;
    }
    // The dialog hands back the name as typed; only ".scheme" files are listed for loading.
    if (!path.endsWith(kExtension, Qt::CaseInsensitive)) {
        // "Weekly" becomes "Weekly.scheme", while "Weekly.SCHEME" stays as it is.
        path += kExtension;
    }
    // The controls are gathered first, because the file is built from the template documents. The
    // task's own documents are not involved, so saving a template does not save the task.
    SaveScheme(m_templateScheme, m_templatePreserve);
    const TemplateSave result = WriteSchemeTemplate(path, BuildSchemeFile(m_templateScheme, m_templatePreserve), m_freeSpace);
    m_templateLabel->setText(TemplateSaveMessage(result));
    m_templateLabel->setStyleSheet(result == TemplateSave::Saved ? QStringLiteral("QLabel{color: green;}")
                                                                 : QStringLiteral("QLabel{color: red;}"));
    m_templateLabel->show();
    // With the window as receiver, the call is dropped if the window is destroyed within the three
    // seconds.
    QTimer::singleShot(3000, this, &CScheduleMgrWnd::slotHideTemplateLab);
}

void CScheduleMgrWnd::slotHideTemplateLab()
{
    m_templateLabel->setText(QString());
    m_templateLabel->hide();
}
