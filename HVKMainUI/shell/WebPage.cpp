/*
 * Checks an address for a valid http or https form with a host before passing it to the system's
 * opener.
 */
#include "WebPage.h"

#include <QUrl>

#include "facelib/QFServices.h"

bool IsWebPageAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool OpenWebPage(const QString& address)
{
    if (!IsWebPageAddress(address)) {
        return false;
    }
    // Trimmed and parsed exactly as in the check, so the address tested is the one opened.
    return QFServices::UrlOpener()->OpenUrl(QUrl(address.trimmed(), QUrl::StrictMode));
}
