// Computer names resolve through one names table first (so that loopback "computers"
// have names without system edits), then getaddrinfo. The table is the [names] section
// (NAME=IPv4, any letter case) of the file named by HVK_NAMES_FILE, or "names.ini" in
// the common data root when that variable is unset. The message centre and the network
// module both resolve through here.
#pragma once

#include <string>

namespace hvkos {

std::string NamesTablePath();
// An IPv4 text stays as it is; a name is looked up in the table, then getaddrinfo (IPv4).
// Returns false when it cannot be resolved.
bool ResolveComputerName(const std::string& name, std::string& ipv4Out);

// True for an IPv4 text or a host name: dot-separated labels of letters, digits, '-' and
// '_' (1 to 63 each, none starting with '-'), at most 253 characters in all. Such a name
// never holds a blank, a quote, a path separator or anything a command line would read.
bool IsComputerNameText(const std::string& text);

}  // namespace hvkos
