// The command lines of the settings program on a computer, the names they may hold, and
// the texts of the task records.

#include <algorithm>

#include "KstString.h"
#include "RecordText.h"
#include "SetupInstall.h"
#include "hvkos/HostNames.h"

namespace {

// Appended directly to the folder, so it brings its own leading backslash.
constexpr char16_t kInstallFolderSuffix[] = u"\\Kivo Zaruvo";

}  // namespace

std::u16string SysInfoCommand(const std::u16string& tool, const std::u16string& addresses)
{
    // With tool T and addresses "A|B" the line is: T 4 -s A|B. EditionCommand differs only in the
    // number 2.
    return tool + u" 4 -s " + addresses;
}

std::u16string EditionCommand(const std::u16string& tool, const std::u16string& addresses)
{
    return tool + u" 2 -s " + addresses;
}

std::u16string InstallCommand(const std::u16string& tool, const std::u16string& addresses,
                              const std::u16string& package, const std::u16string& clientIP,
                              const std::u16string& installPath, bool joinUE)
{
    std::u16string line = tool + u" 3 -s " + addresses + u" -c \"" + package + u"\" -l " + clientIP;
    if (!joinUE) {
        line += u" -e 0";
    }
    if (!installPath.empty()) {
        std::u16string folder = installPath;
        // One closing separator is dropped because the suffix begins with one: "D:\" becomes "D:"
        // and then "D:\Kivo Zaruvo".
        if (folder.back() == u'\\' || folder.back() == u'/') {
            folder.pop_back();
        }
        line += u" -t \"" + folder + kInstallFolderSuffix + u"\"";
    }
    return line;
}

bool IsClientName(const std::u16string& clientIP)
{
    return hvkos::IsComputerNameText(Utf16ToUtf8(clientIP));
}

// text must not point into field, which is cleared before the copy.
void CutToField(char16_t* field, size_t units, std::u16string_view text)
{
    if (units == 0) {
        return;
    }
    // One unit is kept for the terminator: a field of 8 units takes 7 of a text of 10. Filling the
    // whole field with zeros ends the text and removes the tail of a longer earlier value.
    const size_t n = std::min(text.size(), units - 1);
    std::fill(field, field + units, u'\0');
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
}

JsonValue TaskItem(const SetupProgress& p, bool withVerName)
{
    JsonValue item = JsonValue::object();
    item["ClientIP"] = JsonFromWide(FieldText(p.ClientIP));
    item["UserName"] = JsonFromWide(FieldText(p.UserName));
    // The stored password never leaves the server.
    item["Password"] = JsonFromWide(u"");
    item["OSVersion"] = p.OSVersion;
    item["OSName"] = JsonFromWide(FieldText(p.OSName));
    item["OSLanguage"] = p.OSLanguage;
    item["KVVersion"] = p.KVVersion;
    item["KVFileName"] = JsonFromWide(FieldText(p.KVFileName));
    // Without withVerName the member is left out altogether, not sent empty.
    if (withVerName) {
        item["KVVerName"] = JsonFromWide(FieldText(p.KVVerName));
    }
    item["Process"] = p.Process;
    item["State"] = p.State;
    item["Time"] = JsonFromWide(FieldText(p.Time));
    item["err"] = p.err;
    item["ErrDesc"] = JsonFromWide(FieldText(p.ErrDesc));
    return item;
}

