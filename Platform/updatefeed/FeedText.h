// The feed text: an ini text whose [update] section names the latest version and its page.
#pragma once

#include <QByteArray>
#include <QString>

struct FeedInfo {
    bool valid = false;  // major and minor present as non-negative whole numbers
    uint32_t major = 0;
    uint32_t minor = 0;
    QString page;
};

// Section and key names match in any letter case; values are trimmed; the first of a
// repeated key holds, as Windows profile reads do.
FeedInfo ParseFeedText(const QByteArray& text);
