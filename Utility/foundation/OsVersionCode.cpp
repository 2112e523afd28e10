/*
 * Maps an operating system's display name to an OSV_ code by substring tests, run from top to
 * bottom until one holds; both the name and the searched text are lowered first, and a name that
 * meets no test gives OSV_UNKNOWN.
 */
#include "OsVersionCode.h"

namespace {

std::u16string Lower(const std::u16string& text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // Only A to Z are folded, so the result does not depend on the locale.
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

}  // namespace

OSVersionCode OSVersionCodeFromName(const std::u16string& osName)
{
    // The rows are tried in this order; the first that holds gives the code (so a Small
    // Business Server 2003 name is caught by "server 2003" first).
    const std::u16string name = Lower(osName);
    auto has = [&name](const char16_t* text) { return name.find(Lower(text)) != std::u16string::npos; };
    if (has(u"windows xp"))
        return OSV_XP;
    if (has(u"windows vista"))
        return OSV_VISTA;
    if (has(u"windows 7"))
        return OSV_WINDOWS_7;
    // "windows 8.1" also contains "windows 8", so the narrower name is told apart inside this
    // branch.
    if (has(u"windows 8"))
        return has(u"windows 8.1") ? OSV_WINDOWS_81 : OSV_WINDOWS_8;
    if (has(u"windows 10"))
        return OSV_WINDOWS_10;
    if (has(u"server 2003"))
        return has(u"windows server 2003 r2") ? OSV_SERVER_2003_R2 : OSV_SERVER_2003;
    // Two separate searches let other words stand between them, as in "Windows Server Standard
    // 2008"; "r2" then counts wherever it stands in the name.
    if (has(u"windows server") && has(u"2008"))
        return has(u"r2") ? OSV_SERVER_2008_R2 : OSV_SERVER_2008;
    if (has(u"windows home server 2011"))
        return OSV_HOME_SERVER_2011;
    if (has(u"Small Business Server")) {
        if (has(u"2011"))
            return OSV_SBS_2011;
        if (has(u"2003"))
            return OSV_SBS_2003;
        if (has(u"2008"))
            return OSV_SBS_2008;
        return OSV_UNKNOWN;
    }
    if (has(u"windows server 2012"))
        return has(u"windows server 2012 r2") ? OSV_SERVER_2012_R2 : OSV_SERVER_2012;
    if (has(u"windows server") && has(u"2016"))
        return OSV_SERVER_2016;
    if (has(u"windows server") && has(u"2019"))
        return OSV_SERVER_2019;
    return OSV_UNKNOWN;
}
