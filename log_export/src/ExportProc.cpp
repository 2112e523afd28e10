/*
 * Writes rows of text fields to one export file at a time, through a buffer shared under one lock.
 * Init opens the file and writes the mode's starting bytes; WriteString and WriteNewLine append
 * encoded bytes to the buffer, which goes to the system at a row end that finds it large enough,
 * at Flush, at Close and on destruction. A failed write of the buffer is kept in the object, and
 * nothing more is written until Close clears it and a new Init succeeds. Failures are logged where
 * the code is returned.
 */
#include "ExportProc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "ExportFormat.h"
#include "KstString.h"
#include "WriteLog.h"

namespace {

// A null lastError is accepted. The public calls store 0 first, so a refusal without a system
// error leaves no old value behind.
void SetError(int32_t* lastError, int value)
{
    if (lastError) {
        *lastError = value;
    }
}

RESULT64 LogInitFailure(RESULT64 code, int error)
{
    WriteLog(u"[HVKExportProc]Init failure,0x%I64x,%d\r\n", static_cast<unsigned long long>(code), error);
    return code;
}

RESULT64 LogStringFailure(RESULT64 code, int error)
{
    WriteLog(u"[HVKExportProc]WriteString failure,0x%I64x,%d\r\n", static_cast<unsigned long long>(code), error);
    return code;
}

RESULT64 LogNewLineFailure(RESULT64 code, int error)
{
    WriteLog(u"[HVKExportProc]WriteNewLine failure,0x%I64x,%d\r\n", static_cast<unsigned long long>(code), error);
    return code;
}

RESULT64 LogFlushFailure(RESULT64 code, int error)
{
    WriteLog(u"[HVKExportProc]Flush failure,0x%I64x,%d\r\n", static_cast<unsigned long long>(code), error);
    return code;
}

}  // namespace

bool ExportFilePath(const char16_t* path, std::string* out)
{
    // The second character is read only when the first is a backslash, so an empty path is not
    // read past its end; it is passed on and open refuses it with ENOENT.
    if (!path || (path[0] == u'\\' && path[1] == u'\\')) {
        errno = ENOENT;
        return false;
    }
    *out = WideToAnsi(path, WideLength(path));
    return true;
}

// No lock is taken: by the time the object is destroyed no other call may still be using it.
CExportProc::~CExportProc()
{
    // A caller that only releases the writer still gets every row in the file.
    FlushBuffer();
    CloseFile();
}

void CExportProc::CloseFile()
{
    if (m_fd >= 0) {
        fsync(m_fd);  // the flush of a file that is done; a device cannot and need not
        close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
    // Makes the writer usable again after a failure, so a caller that needs the error must take it
    // before this.
    m_error = 0;
}

int CExportProc::WriteAll(const std::string& bytes)
{
    // A write may accept fewer bytes than asked: of 10 bytes with 4 accepted, the next turn offers
    // the 6 from offset 4. Empty input makes no system call and succeeds, as for the start of a
    // mode 0 file.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Without progress the loop would not end, so this counts as an input/output error.
        if (n == 0) {
            return EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int CExportProc::FlushBuffer()
{
    if (m_fd < 0 || m_error != 0) {
        return m_error;
    }
    const int error = WriteAll(m_buffer);
    // Cleared after a failure too: some of the bytes may already be in the file, and a second try
    // would repeat them.
    m_buffer.clear();
    // The rows held are lost with a failed write: every later call answers the same error.
    m_error = error;
    return error;
}

RESULT64 CExportProc::Init(const char16_t* path, int32_t mode, int32_t* lastError)
{
    try {
        CAutoLock lock(&m_lock);
        SetError(lastError, 0);
        if (m_fd >= 0 || (mode != EXPORT_MODE_CSV && mode != EXPORT_MODE_UTF16_TABS)) {
            return LogInitFailure(EXPORT_E_INIT_ARGS, 0);
        }
        std::string file;
        if (!ExportFilePath(path, &file)) {
            SetError(lastError, ENOENT);
            return LogInitFailure(EXPORT_E_CREATE, ENOENT);
        }
        // Created with the user's own rights (the umask decides who else may read it).
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Saved at once, because the calls that follow may change errno.
            const int error = errno;
            SetError(lastError, error);
            return LogInitFailure(EXPORT_E_CREATE, error);
        }
        m_fd = fd;
        const int error = WriteAll(ExportFileStart(mode));
        if (error != 0) {
            close(m_fd);
            m_fd = -1;
            SetError(lastError, error);
            return LogInitFailure(EXPORT_E_CREATE, error);
        }
        m_mode = mode;
        m_firstField = true;
        return 0;
    } catch (...) {
        SetError(lastError, ENOMEM);
        return LogInitFailure(EXPORT_E_CREATE, ENOMEM);
    }
}

RESULT64 CExportProc::Close()
{
    CAutoLock lock(&m_lock);
    const bool open = m_fd >= 0;
    // Must come before CloseFile, which resets the kept error that this returns.
    const int error = FlushBuffer();
    CloseFile();
    if (open && error != 0) {
        return LogFlushFailure(EXPORT_E_WRITE, error);
    }
    return 0;
}

RESULT64 CExportProc::Flush(int32_t* lastError)
{
    CAutoLock lock(&m_lock);
    SetError(lastError, 0);
    if (m_fd < 0) {
        return LogFlushFailure(EXPORT_E_FLUSH_NO_FILE, 0);
    }
    const int error = FlushBuffer();
    if (error != 0) {
        SetError(lastError, error);
        return LogFlushFailure(EXPORT_E_WRITE, error);
    }
    return 0;
}

RESULT64 CExportProc::WriteString(const char16_t* text, int32_t* lastError)
{
    try {
        CAutoLock lock(&m_lock);
        SetError(lastError, 0);
        if (m_fd < 0) {
            return LogStringFailure(EXPORT_E_STRING_NO_FILE, 0);
        }
        if (!text) {
            return LogStringFailure(EXPORT_E_NO_TEXT, 0);
        }
        if (m_error != 0) {
            SetError(lastError, m_error);
            return LogStringFailure(EXPORT_E_WRITE, m_error);
        }
        // If building or appending the field throws, the buffer and m_firstField stay as they
        // were, so the row can go on with the right separator.
        m_buffer += ExportField(text, WideLength(text), m_mode, m_firstField);
        m_firstField = false;
        return 0;
    } catch (...) {
        SetError(lastError, ENOMEM);
        return LogStringFailure(EXPORT_E_WRITE, ENOMEM);
    }
}

RESULT64 CExportProc::WriteNewLine(int32_t* lastError)
{
    try {
        CAutoLock lock(&m_lock);
        SetError(lastError, 0);
        if (m_fd < 0) {
            return LogNewLineFailure(EXPORT_E_NEWLINE_NO_FILE, 0);
        }
        if (m_error != 0) {
            SetError(lastError, m_error);
            return LogNewLineFailure(EXPORT_E_WRITE, m_error);
        }
        m_buffer += ExportRowEnd(m_mode);
        m_firstField = true;
        // Whole rows go out once enough are held: a few system calls for a large export
        // instead of one per field.
        if (m_buffer.size() >= kExportFlushBytes) {
            const int error = FlushBuffer();
            if (error != 0) {
                SetError(lastError, error);
                return LogNewLineFailure(EXPORT_E_WRITE, error);
            }
        }
        return 0;
    } catch (...) {
        SetError(lastError, ENOMEM);
        return LogNewLineFailure(EXPORT_E_WRITE, ENOMEM);
    }
}

extern "C" __attribute__((visibility("default"))) void* GetImp()
{
    try {
        auto* writer = new (std::nothrow) CExportProc();
        // Converted to the interface before void*, because the caller turns the void* straight
        // back into an IExportProc*.
        return writer ? static_cast<void*>(static_cast<IExportProc*>(writer)) : nullptr;
    } catch (...) {
        return nullptr;
    }
}
