/*
 * Builds a fixed-size popup around a two-column form that its owner then fills: labels and values
 * column by column first, the long detail text last.
 */
#include "LogDetailWin.h"

#include <QFormLayout>
#include <QLabel>
#include <QTextEdit>

namespace {

constexpr int kTitleClose = 0x8;

}  // namespace

CLogDetailWin::CLogDetailWin(QWidget* parent) : CQFPopWnd(parent), m_form(nullptr)
{
    SetWndFixedSize(QStringLiteral("log-detail-win"), QSize(648, 700));
    Init();
    SetWindowTitle(tr("Detail"));
    ShowTitleBtn(kTitleClose, true);
    AppendBtn(BTN_OK);
    ResetBtnText(BTN_OK, tr("Close"));

    auto* content = new QWidget();
    m_form = new QFormLayout(content);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->setHorizontalSpacing(50);
    m_form->setVerticalSpacing(30);
    AppendContent(content, true, true, 0);
}

void CLogDetailWin::SetRows(const QStringList& texts, int role)
{
    const QFormLayout::ItemRole column = role == 0 ? QFormLayout::LabelRole : QFormLayout::FieldRole;
    for (int row = 0; row < texts.size(); ++row) {
        auto* label = new QLabel();
        // QLabel's default format detects rich text, so a name holding markup would be rendered
        // instead of shown as written.
        label->setTextFormat(Qt::PlainText);
        label->setText(texts[row]);
        m_form->setWidget(row, column, label);
    }
}

void CLogDetailWin::SetDetailText(const QString& text)
{
    auto* box = new QTextEdit();
    box->setAcceptRichText(false);
    box->setPlainText(text);
    box->setReadOnly(true);
    // Call SetRows first: the box goes into the last existing row, so eight labels put it in row
    // 7, while an empty form gives row 0.
    m_form->setWidget(qMax(0, m_form->rowCount() - 1), QFormLayout::FieldRole, box);
}
