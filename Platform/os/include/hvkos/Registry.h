// The console's registry values, kept in ini files: a key path ("SOFTWARE\orvane\hvk") is
// a section, a value name a key.
//   current user   "registry.ini" in the user's configuration folder (UserConfigFolder);
//                  read and written
//   local machine  "registry.ini" in the program's folder, put there by the installation;
//                  read only
#pragma once

#include <string>

namespace hvkos {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The file that holds the root's values; empty when there is none (no configuration folder).
std::string RegistryFile(RegistryRoot root);

// The value's text; false (value unchanged) when the file, the key or the value is missing.
bool RegistryReadString(RegistryRoot root, const std::u16string& keyPath, const std::u16string& name,
                        std::u16string& value);

// Writes the current user's value, making the folder, the file and the key when missing.
// False when it could not be written (a line break in the text is refused).
bool RegistryWriteString(const std::u16string& keyPath, const std::u16string& name, const std::u16string& value);

}  // namespace hvkos
