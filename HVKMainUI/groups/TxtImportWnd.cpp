/*
 * Builds a fixed-size pop-up with a read-only path field and a Browse button, and keeps Import
 * enabled only while the field holds text. The field is the one store of the choice: Browse writes
 * the dialog's answer into it, its textChanged signal switches the button, and GetFilePath reads
 * it back. The chosen file is neither opened nor checked here.
 */
#include "TxtImportWnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "GroupsLook.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFServices.h"

CTxtImportWnd::CTxtImportWnd(QWidget* parent) : CQFPopWnd(parent)
{
    Init();
    SetWindowTitle(tr("Import from TXT"));
    AppendBtn(BTN_OK | BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    ResetBtnText(BTN_OK, tr("Import"));
    // Matches the empty field at the start; textChanged fires only once the text changes.
    EnableButton(BTN_OK, false);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(20);
    auto* row = new QHBoxLayout();
    row->setSpacing(20);
    m_path = new CQFLineEdit(QString(), content);
    m_path->setObjectName(QStringLiteral("DefaultLineEdit"));
    // Keeps typing out, so the user sets a path only through the dialog.
    m_path->setReadOnly(true);
    m_path->setFixedHeight(28);
    m_path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_browse = new CQFPushBtn(tr("Browse..."), content);
    m_browse->setFixedSize(100, 28);
    SetWidgetFont(m_browse, QStringLiteral("Segoe UI"), 15);
    row->addWidget(m_path);
    row->addWidget(m_browse);
    layout->addLayout(row);
    auto* example = new QLabel(tr("Txt import example"), content);
    example->setTextFormat(Qt::PlainText);
    example->setStyleSheet(QStringLiteral("color:gray;font-size:12px;"));
    layout->addWidget(example);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    AppendContent(content);
    setFixedSize(650, 440);

    connect(m_browse, &QPushButton::released, this, &CTxtImportWnd::on_browse_clicked);
    // textChanged also fires for setText, which textEdited does not, and the path arrives by
    // setText.
    connect(m_path, &QLineEdit::textChanged, this, &CTxtImportWnd::on_edittext_changed);
}

CTxtImportWnd::~CTxtImportWnd() = default;

QString CTxtImportWnd::GetFilePath() const { return m_path ? m_path->text() : QString(); }

void CTxtImportWnd::on_browse_clicked()
{
    // The path stays as the dialog gave it: on this platform a backslash names no folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString path = QFServices::FileDialogs()->GetOpenFileName(this, tr("Open File"), folder,
                                                                    QStringLiteral("txts(*.txt)"));
    // An empty answer clears an earlier choice too, which disables Import again.
    m_path->setText(path);
}

void CTxtImportWnd::on_edittext_changed(const QString& text) { EnableButton(BTN_OK, !text.isEmpty()); }
