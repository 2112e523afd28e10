/*
 * Recognises peers by a "{server}" or "{manager}" prefix, ignoring ASCII case, and turns a
 * fixed-size host id into a string.
 */
#include "PeerNames.h"

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsServerPeerName(const std::u16string& name) { return StartsWithNoCase(name, u"{server}"); }

bool IsConsolePeerName(const std::u16string& name) { return StartsWithNoCase(name, u"{manager}"); }

std::u16string HostIdName(const NETHOSTID& id)
{
    size_t n = 0;
    // An id may fill its whole array without a terminator, so the bound is tested before the
    // element is read.
    while (n < sizeof(id.id) / sizeof(id.id[0]) && id.id[n] != 0) {
        ++n;
    }
    return std::u16string(id.id, n);
}
