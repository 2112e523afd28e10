// The export writer object behind IExportProc: one file at a time. The rows are held in a
// buffer and written at a row end once kExportFlushBytes are held, and at Flush and Close;
// a failed write is reported by the call that made it, and by every call after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "IExportProc.h"
#include "Locks.h"

constexpr RESULT64 EXPORT_E_INIT_ARGS = 0x1D0002;        // Init: a file is open, or the mode is not 0 or 1
constexpr RESULT64 EXPORT_E_CREATE = 0x210001;           // Init: no file, or its byte-order mark not written
constexpr RESULT64 EXPORT_E_STRING_NO_FILE = 0x560006;   // WriteString without an open file
constexpr RESULT64 EXPORT_E_NEWLINE_NO_FILE = 0x680006;  // WriteNewLine without an open file
constexpr RESULT64 EXPORT_E_WRITE = 0x9D0001;            // a write failed
constexpr RESULT64 EXPORT_E_NO_TEXT = 0x9E0002;          // WriteString with a null text
constexpr RESULT64 EXPORT_E_FLUSH_NO_FILE = 0xB00006;    // Flush without an open file

// Bytes held before a row end writes them.
constexpr size_t kExportFlushBytes = 256 * 1024;

class CExportProc : public IExportProc {
public:
    CExportProc() = default;
    ~CExportProc() override;

    RESULT64 Init(const char16_t* path, int32_t mode, int32_t* lastError) override;
    RESULT64 Close() override;
    RESULT64 WriteString(const char16_t* text, int32_t* lastError) override;
    RESULT64 WriteNewLine(int32_t* lastError) override;
    RESULT64 Flush(int32_t* lastError) override;

private:
    // Writes all of bytes; 0 or the system error.
    int WriteAll(const std::string& bytes);
    // Writes what the buffer holds; 0 or the system error (kept: later calls answer it).
    int FlushBuffer();
    void CloseFile();

    int m_fd = -1;
    int32_t m_mode = -1;
    bool m_firstField = true;
    std::string m_buffer;
    int m_error = 0;
    CCriticalSection m_lock;
};

// The file a path names: the UTF-8 path, or false (with ENOENT) for a null path and for a
// path that begins with two backslashes, which names a share of another system's network
// and no file here.
bool ExportFilePath(const char16_t* path, std::string* out);
