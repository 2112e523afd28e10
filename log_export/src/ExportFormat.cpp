#include "ExportFormat.h"

#include "IExportProc.h"
#include "KstString.h"

namespace {

void AppendUtf16Le(std::string& out, const char16_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        out.push_back(static_cast<char>(text[i] & 0xFF));
        out.push_back(static_cast<char>(text[i] >> 8));
    }
}

}  // namespace

std::string ExportFileStart(int32_t mode)
{
    return mode == EXPORT_MODE_UTF16_TABS ? std::string("\xFF\xFE", 2) : std::string();
}

std::string ExportField(const char16_t* text, size_t length, int32_t mode, bool firstOfRow)
{
    std::string out;
    if (mode == EXPORT_MODE_UTF16_TABS) {
        std::u16string field;
        field.reserve(length + 3);
        if (!firstOfRow) {
            field.push_back(u'\t');
        }
        field.push_back(u'"');
        field.append(text, length);
        field.push_back(u'"');
        AppendUtf16Le(out, field.data(), field.size());
        return out;
    }
    // The whole text is converted at once, so a surrogate pair stays one character.
    const std::string converted = WideToAnsi(text, length);
    out.reserve(converted.size() + 3);
    if (!firstOfRow) {
        out.push_back(',');
    }
    out.push_back('"');
    for (char c : converted) {
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    out.push_back('"');
    return out;
}

std::string ExportRowEnd(int32_t mode)
{
    if (mode == EXPORT_MODE_UTF16_TABS) {
        std::string out;
        AppendUtf16Le(out, u"\r\n", 2);
        return out;
    }
    return "\r\n";
}
