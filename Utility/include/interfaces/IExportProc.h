// The log export writer: a table of texts written field by field into one file. The console
// binds "GetImp" of "HVKExportProc.dll" (LoadImp, no argument) for every export: each call
// makes a new object with one reference, the caller's; the last release closes the file.
#pragma once

#include <cstdint>

#include "OVObject.h"

#define HVK_EXPORT_MODULE "HVKExportProc.dll"

// Mode 0: every field in double quotes, inner double quotes doubled, fields separated by
// commas, the text in the code page (UTF-8). Mode 1: a UTF-16LE text after the byte-order
// mark FF FE, every field in double quotes (inner quotes as they are), separated by tabs.
// Both end a row with CR LF.
constexpr int32_t EXPORT_MODE_CSV = 0;
constexpr int32_t EXPORT_MODE_UTF16_TABS = 1;

class IExportProc : public virtual IOVObject {
public:
    // Creates (or truncates) the file at path, UTF-16. *lastError: 0, or the system error
    // (errno) of a failed file operation. A writer that holds a file already, or a mode
    // other than 0 and 1, fails with kind 2 and leaves everything as it was.
    virtual RESULT64 Init(const char16_t* path, int32_t mode, int32_t* lastError) = 0;
    // Writes what is held and closes the file, when one is open: 0, or kind 1 when that
    // write failed (the file is closed all the same; Flush first to learn the system error).
    virtual RESULT64 Close() = 0;
    // One field of the current row. No open file: kind 6. The rows are held and written at
    // a row end once enough are held, and at Flush and Close: a failed write is answered by
    // the call that made it (kind 1 with the system error in *lastError) and by every call
    // after it, so an export that ends with a successful Flush has all its rows written.
    virtual RESULT64 WriteString(const char16_t* text, int32_t* lastError) = 0;
    // Ends the row: CR LF; the next field starts a new row. Failures as for WriteString.
    virtual RESULT64 WriteNewLine(int32_t* lastError) = 0;
    // Writes every row held. No open file: kind 6; failures as for WriteString.
    virtual RESULT64 Flush(int32_t* lastError) = 0;
};
