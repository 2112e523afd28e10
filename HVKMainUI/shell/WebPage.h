// Opening a web page named by a setting, a downloaded file or the update feed: only http
// and https addresses go to the system's browser; anything else is refused.
#pragma once

#include <QString>

bool IsWebPageAddress(const QString& address);
// True when the address was handed to the system.
bool OpenWebPage(const QString& address);
