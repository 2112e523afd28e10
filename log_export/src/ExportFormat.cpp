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
    // Both files are opened by spreadsheets, and the texts come from managed computers: a
    // cell that a spreadsheet would take for a formula gets an apostrophe in front (it then
    // shows as the text it is), and inner quotes are doubled so that a cell never ends early.
    std::u16string cell;
    cell.reserve(length + 8);
    if (StartsLikeAFormula(text, length)) {
        cell.push_back(u'\'');
    }
    for (size_t i = 0; i < length; ++i) {
        cell.push_back(text[i]);
        if (text[i] == u'"') {
            cell.push_back(u'"');
        }
    }
    std::string out;
    if (mode == EXPORT_MODE_UTF16_TABS) {
        std::u16string field;
        field.reserve(cell.size() + 3);
        if (!firstOfRow) {
            field.push_back(u'\t');
        }
        field.push_back(u'"');
        field.append(cell);
        field.push_back(u'"');
        AppendUtf16Le(out, field.data(), field.size());
        return out;
    }
    // The whole text is converted at once, so a surrogate pair stays one character.
    const std::string converted = WideToAnsi(cell.data(), cell.size());
    out.reserve(converted.size() + 3);
    if (!firstOfRow) {
        out.push_back(',');
    }
    out.push_back('"');
    out.append(converted);
    out.push_back('"');
    return out;
}

namespace {

// = + - @ and their full-width forms, which spreadsheets read the same way.
bool IsFormulaSign(char16_t c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\uFF1D' || c == u'\uFF0B' ||
           c == u'\uFF0D' || c == u'\uFF20';
}

}  // namespace

bool StartsLikeAFormula(const char16_t* text, size_t length)
{
    // A lone character is shown as it is (the logs write "-" for an empty cell).
    if (length < 2) {
        return false;
    }
    const char16_t first = text[0];
    if (IsFormulaSign(first) || first == u'\t' || first == u'\r' || first == u'\n') {
        return true;
    }
    // Leading spaces (the no-break and ideographic ones too) are skipped by spreadsheets
    // before they look for a formula sign.
    size_t i = 0;
    while (i < length && (text[i] == u' ' || text[i] == u'\u00A0' || text[i] == u'\u3000')) {
        ++i;
    }
    return i > 0 && i < length && IsFormulaSign(text[i]);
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
