// A QHash whose every single operation holds a mutex of its own; copies of the map share
// that mutex (and nothing else). A missing key gives a default value.
#pragma once

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <memory>

template <class Key, class Value>
class CLockedHash {
public:
    bool contains(const Key& key) const
    {
        QMutexLocker hold(m_lock.get());
        return m_hash.contains(key);
    }
    Value value(const Key& key) const
    {
        QMutexLocker hold(m_lock.get());
        return m_hash.value(key);
    }
    void insert(const Key& key, const Value& value)
    {
        QMutexLocker hold(m_lock.get());
        m_hash.insert(key, value);
    }
    int remove(const Key& key)
    {
        QMutexLocker hold(m_lock.get());
        return m_hash.remove(key);
    }
    // Takes the value out (a default one when absent); found tells which.
    Value take(const Key& key, bool* found = nullptr)
    {
        QMutexLocker hold(m_lock.get());
        if (found) {
            *found = m_hash.contains(key);
        }
        return m_hash.take(key);
    }

private:
    std::shared_ptr<QMutex> m_lock = std::make_shared<QMutex>();
    QHash<Key, Value> m_hash;
};
