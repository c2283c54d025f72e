#include "platform/Platform.h"

#include <QDir>

QUrl shellUrl(const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(QDir::cleanPath(target));
    const QUrl url(target, QUrl::StrictMode);
    // A scheme of one letter would be a drive, which this system has not got.
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl();
}
