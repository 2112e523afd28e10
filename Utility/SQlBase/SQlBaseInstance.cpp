#include "SQlBase.h"

IHvkDB* CSQlBaseInstance::Get(CSQlBase* (*make)())
{
    try {
        CAutoLock guard(&m_lock);
        if (m_instance) {
            // A count that comes back as 1 was 0: that object is being destroyed (its
            // destructor waits for this lock), so a new one takes its place.
            if (m_instance->AddRef() > 1)
                return static_cast<IHvkDB*>(m_instance);
            m_instance = nullptr;
        }
        CSQlBase* db = make();
        m_instance = db;
        if (db->Init() != 0) {
            m_instance = nullptr;
            db->Release();
            return nullptr;
        }
        return static_cast<IHvkDB*>(db);
    } catch (...) {
        return nullptr;
    }
}

void CSQlBaseInstance::Forget(const CSQlBase* dying)
{
    CAutoLock guard(&m_lock);
    if (m_instance == dying)
        m_instance = nullptr;
}
