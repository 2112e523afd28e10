// Fetches the bytes one address names: an absolute file path or "file:" URL is read from
// disk, an "http:" or "https:" URL is fetched through Qt Network. Any other scheme is
// refused. The caller's thread waits, running its own event loop, at most timeoutMs.
// A process without a QCoreApplication cannot run Qt Network and gets NoApplication.
#pragma once

#include <QByteArray>
#include <QString>

namespace hvkweb {

enum class FetchResult {
    Ok,
    BadAddress,     // empty, relative or a scheme other than file, http and https
    NoApplication,  // no QCoreApplication in the process
    Failed,         // unreadable file, connection or HTTP failure (status other than 2xx)
    TimedOut,
    TooLarge,       // more than maxBytes
};

FetchResult Fetch(const QString& address, int timeoutMs, qint64 maxBytes, QByteArray* body);

}  // namespace hvkweb
