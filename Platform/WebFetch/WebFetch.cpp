/*
 * Sorts an address into a disk read or an HTTP GET and returns the outcome as a FetchResult. Fetch
 * does the sorting and refuses what fits neither; ReadHttp makes Qt's asynchronous reply blocking
 * by running a local event loop until it finishes. The body is assigned only together with Ok, so
 * the caller's buffer keeps its content on every other result.
 */
#include "WebFetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace hvkweb {
namespace {

FetchResult ReadFile(const QString& path, qint64 maxBytes, QByteArray* body) {
    QFileInfo info(path);
    if (!info.isFile()) {
        return FetchResult::Failed;
    }
    if (info.size() > maxBytes) {
        return FetchResult::TooLarge;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FetchResult::Failed;
    }
    // Read one byte past the bound, so a file that grew since the size check is caught.
    QByteArray bytes = file.read(maxBytes + 1);
    // With maxBytes 100 up to 101 bytes are read: 100 is still Ok, 101 is TooLarge.
    if (bytes.size() > maxBytes) {
        return FetchResult::TooLarge;
    }
    *body = bytes;
    return FetchResult::Ok;
}

FetchResult ReadHttp(const QUrl& url, int timeoutMs, qint64 maxBytes, QByteArray* body) {
    if (QCoreApplication::instance() == nullptr) {
        return FetchResult::NoApplication;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects are followed only where they do not lower the security (no https → http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    // Aborting makes the reply emit finished, which ends the loop. The flag is set first, so the
    // result can tell a timeout from other errors.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) {
                         // The total is -1 while the length is unknown, and then only the received
                         // count can trip the bound. A known length above it stops the transfer
                         // early.
                         if (received > maxBytes || total > maxBytes) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished would not signal again, and the loop would then wait for
    // the timer.
    if (!reply->isFinished()) {
        // User input is held back, so a click cannot re-enter the caller during the wait.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    timer.stop();

    FetchResult result = FetchResult::Ok;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both flags are tested before the reply's error, because an aborted reply also carries an
    // error and would otherwise count as Failed.
    if (tooLarge) {
        result = FetchResult::TooLarge;
    } else if (timedOut) {
        result = FetchResult::TimedOut;
    } else if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        result = FetchResult::Failed;
    } else {
        QByteArray bytes = reply->readAll();
        if (bytes.size() > maxBytes) {
            result = FetchResult::TooLarge;
        } else {
            *body = bytes;
        }
    }
    delete reply;
    return result;
}

}  // namespace

FetchResult Fetch(const QString& address, int timeoutMs, qint64 maxBytes, QByteArray* body) {
    const QString text = address.trimmed();
    if (text.isEmpty() || body == nullptr) {
        return FetchResult::BadAddress;
    }
    // Paths are taken before any URL parsing, so that '#', '?' or '%' in a file name keep their
    // plain meaning.
    if (text.startsWith(QLatin1Char('/'))) {
        return ReadFile(text, maxBytes, body);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return FetchResult::BadAddress;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        return url.isLocalFile() ? ReadFile(url.toLocalFile(), maxBytes, body)
                                 : FetchResult::BadAddress;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty()) {
            return FetchResult::BadAddress;
        }
        return ReadHttp(url, timeoutMs, maxBytes, body);
    }
    return FetchResult::BadAddress;
}

}  // namespace hvkweb
