/*
 * Ties each query or upload entry to the thread that works on it: Run passes the entry back to
 * CSetupUI, and destruction stops the thread while the record it uses still exists.
 */
#include "SetupEntries.h"

#include "SecretWipe.h"
#include "SetupUI.h"

CGetClientInfoThread::~CGetClientInfoThread()
{
    Stop();
}

uint32_t CGetClientInfoThread::Run()
{
    if (m_ui && m_entry) {
        m_ui->QueryClientInfo(m_entry);
    }
    return 0;
}

CUploadThread::~CUploadThread()
{
    Stop();
}

uint32_t CUploadThread::Run()
{
    if (m_ui && m_entry) {
        m_ui->UploadPackage(m_entry);
    }
    return 0;
}

ClientInfoEntry::ClientInfoEntry(CSetupUI* ui) : thread(ui, this)
{
    ResetClientInfoProgress(&record);
}

ClientInfoEntry::~ClientInfoEntry()
{
    // Stopped before the wipe, as a running query may still read the password or write to the
    // record.
    thread.Stop();
    WipeField(record.Password, sizeof record.Password);
}

UploadEntry::UploadEntry(CSetupUI* ui) : thread(ui, this)
{
    ResetUploadProgress(&record);
}

SetupEntry::SetupEntry()
{
    ResetSetupProgress(&record);
}

SetupEntry::~SetupEntry() { WipeField(record.Password, sizeof record.Password); }
