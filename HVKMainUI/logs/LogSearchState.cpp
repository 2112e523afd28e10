/*
 * Runs a search as prepare, fetch, filter and showRows, with a non-empty m_pending marking one in
 * progress.
 */
#include "LogSearchState.h"

#include "LogSearchRules.h"

void CLogSearchState::Search(const QString& text)
{
    if (text == m_lastText && m_done) {
        return;
    }
    m_pending.push_back(text);
    if (m_pending.size() > 1) {
        return;  // a search further up is still fetching; it takes this text up
    }
    if (m_steps.prepare) {
        m_steps.prepare(text);
    }
    if (m_steps.fetch) {
        m_steps.fetch();
    }
    if (m_steps.filter) {
        m_steps.filter(SplitLogSearchText(text));
    }
    if (m_steps.showRows) {
        m_steps.showRows();
    }
    m_done = true;
    m_lastText = text;
    if (m_pending.size() > 1) {
        // Copied before the clear, which also lets the nested Search find an empty queue and run.
        const QString newest = m_pending.back();
        m_pending.clear();
        Search(newest);
    } else {
        m_pending.clear();
    }
}

bool CLogSearchState::RefreshChanged(bool force)
{
    if (!m_lastText.isEmpty()) {
        return false;
    }
    // Without force, m_done turns true and Search returns at once, as the empty text equals
    // m_lastText.
    m_done = !force;
    Search(QString());
    return false;
}

void CLogSearchState::SearchAgain()
{
    m_done = false;
    Search(m_lastText);
}
