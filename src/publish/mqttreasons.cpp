/*
 * Turns a broker's refusal code into a phrase for the user and tells failed connects from other
 * system errors, by plain look-up without state.
 */
#include "publish/mqttreasons.h"

#include <cerrno>

namespace MqttReasons {

QString refusal(int aCode)
{
    switch (aCode) {
    case 1:
        return QStringLiteral("the broker does not speak this protocol version");
    case 2:
        return QStringLiteral("the broker rejected the client id");
    case 3:
        return QStringLiteral("the broker is unavailable");
    case 4:
    case 5:
        return QStringLiteral("the broker refused the user name or password");
    // Keeps the number of a code without a phrase, so 9 ends in "(code 9)".
    default:
        return QStringLiteral("the broker refused the connection (code %1)").arg(aCode);
    }
}

bool isConnectError(int aErrno)
{
    switch (aErrno) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace MqttReasons
