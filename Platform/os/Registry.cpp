/*
 * Keeps named values in an ini file, with the key path as section and the value name as key. Reads
 * take either root, the user's configuration folder or the program's own; writes go only to the
 * user's file.
 */
#include "hvkos/Registry.h"

#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace hvkos {

namespace {

const char kFileName[] = "/registry.ini";

// Marks a value that is absent (a real value never holds a line break).
const char16_t kAbsent[] = u"\n";

}  // namespace

std::string RegistryFile(RegistryRoot root)
{
    const std::string folder = root == RegistryRoot::CurrentUser ? UserConfigFolder() : ProgramFolder();
    return folder.empty() ? std::string() : folder + kFileName;
}

bool RegistryReadString(RegistryRoot root, const std::u16string& keyPath, const std::u16string& name,
                        std::u16string& value)
{
    const std::string file = RegistryFile(root);
    if (file.empty() || keyPath.empty() || name.empty()) {
        return false;
    }
    const std::u16string text = IniReadString(file, keyPath, name, kAbsent);
    // Ini values are parsed from single lines, so none can equal the marker, and a present but
    // empty value still counts as found.
    if (text == kAbsent) {
        return false;
    }
    value = text;
    return true;
}

bool RegistryWriteString(const std::u16string& keyPath, const std::u16string& name, const std::u16string& value)
{
    const std::string folder = UserConfigFolder();
    // The folder must exist before the write, which puts its temporary file there.
    if (folder.empty() || keyPath.empty() || name.empty() || !CreatePrivateFolder(folder)) {
        return false;
    }
    return IniWriteString(folder + kFileName, keyPath, name.c_str(), value.c_str());
}

}  // namespace hvkos
