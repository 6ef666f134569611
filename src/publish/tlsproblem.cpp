#include "publish/tlsproblem.h"

namespace TlsProblem {

QString fromLogLine(const QString& aLine, int aPort)
{
    // A wrong authority, an expired certificate and another host's certificate all end the
    // handshake with OpenSSL's "certificate verify failed"; the library's own check of a host
    // name adds a line of its own.
    if (aLine.contains(QLatin1String("certificate verify failed"), Qt::CaseInsensitive) ||
        aLine.contains(QLatin1String("host name verification failed"), Qt::CaseInsensitive))
        return QStringLiteral(
            "The broker's certificate was not accepted (check the CA file and the host name)");
    // A plain-text listener answers the client's hello with something that is no TLS record,
    // or, as mosquitto does, hangs up on it.
    if (aLine.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive) ||
        aLine.contains(QLatin1String("unexpected eof while reading"), Qt::CaseInsensitive))
        return QStringLiteral("The broker does not speak TLS on port %1").arg(aPort);
    return QString();
}

QString unexplained()
{
    return QStringLiteral("The secure connection to the broker failed");
}

} // namespace TlsProblem
