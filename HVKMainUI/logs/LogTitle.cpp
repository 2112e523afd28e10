#include "LogTitle.h"

#include <QHBoxLayout>
#include <QPointer>

#include "OpBtnId.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"

namespace {

constexpr int kLogOperations = OPBTN_LOG_DETAIL | OPBTN_EXPORT_LOGS | OPBTN_DELETE_LOGS;
constexpr int kPollMs = 80;
constexpr int kRowSpacing = 5;
constexpr int kSearchMinWidth = 265;
constexpr int kSearchHeight = 28;

}  // namespace

CLogTitle::CLogTitle() { Init(0); }

CLogTitle::~CLogTitle() { m_timer.stop(); }

void CLogTitle::Init(int)
{
    CRightTitle::Init(kLogOperations);
    // The three buttons stand in their places from the start, disabled until the list allows.
    CRightTitle::ShowOperations(kLogOperations, 0);

    m_search = new CQFLineEdit(Util::getResFullPath(QStringLiteral("../res/search_icon.png")), nullptr);
    m_search->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText(tr("Search"));
    if (QHBoxLayout* row = ButtonRow()) {
        row->insertWidget(0, m_search, 0, Qt::AlignRight | Qt::AlignHCenter);
        row->setSpacing(kRowSpacing);
    }
    m_search->setMinimumWidth(kSearchMinWidth);
    m_search->setFixedHeight(kSearchHeight);

    connect(&m_timer, &QTimer::timeout, this, &CLogTitle::onTimeout);
    m_timer.setInterval(kPollMs);
    m_timer.start();
}

void CLogTitle::LayoutToolBtns(QSize area)
{
    QHBoxLayout* row = ButtonRow();
    if (!m_search || !row)
        return;
    area.setWidth(area.width() - (m_search->width() + row->spacing()));
    CRightTitle::LayoutToolBtns(area);
}

void CLogTitle::ShowOperations(int allowed)
{
    CRightTitle::ShowOperations(kLogOperations, allowed & kLogOperations);
}

void CLogTitle::SetSearchText(const QString& text)
{
    if (!m_search)
        return;
    m_search->setText(text);
    m_textSet = true;
}

void CLogTitle::onTimeout()
{
    // A hidden page does no work: the search box emptied on leaving the page would fetch the
    // whole log under the page the user went to. The text waits for the page's return.
    if (!isVisible())
        return;
    if (!m_search || (!m_textSet && m_search->text() == m_lastText))
        return;
    m_textSet = false;
    // The search runs inside the emission: no tick may arrive during it.
    m_timer.stop();
    m_lastText = m_search->text();
    QPointer<CLogTitle> alive(this);
    emit sigSearch(m_lastText);
    if (alive)
        m_timer.start();
}
