// When the log list fetches and filters again: the last search text, whether the rows on
// show belong to it, and the texts that arrived while a search was still fetching (the
// list keeps processing events while it waits, so a search can be asked for inside
// another).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CLogSearchState {
public:
    // The list's part of a search.
    struct Steps {
        // Reads the whole log into the cache (on a worker, events processed meanwhile).
        std::function<void()> fetch;
        // Removes from the cache, under the list's lock, every entry that misses the parts.
        std::function<void(const QStringList& parts)> filter;
        // Rebuilds the rows from the cache.
        std::function<void()> showRows;
        // Told the text before its fetch (a fetch that asks the service for the text).
        std::function<void(const QString& text)> prepare;
    };

    explicit CLogSearchState(Steps steps) : m_steps(std::move(steps)) {}

    // Fetches, filters by text and shows the rows, unless text is the one on show; a text
    // that arrives during a fetch waits, and only the newest of those runs afterwards.
    void Search(const QString& text);
    // The list's refresh: nothing while a search text is in effect; otherwise a forced
    // refresh fetches everything again and an unforced one (the periodic check) never
    // does. Always false (no change to report).
    bool RefreshChanged(bool force);
    // The text on show searched again (the rows' order changed, and with it the pages).
    void SearchAgain();

    const QString& LastText() const { return m_lastText; }
    bool SearchDone() const { return m_done; }

private:
    Steps m_steps;
    QString m_lastText;
    bool m_done = false;
    std::vector<QString> m_pending;
};
