#pragma once

#include <QString>

// Why a connection to the broker was not made, in the user's words rather than the library's.
namespace MqttReasons {

// The broker's refusal, by the CONNACK code it answered with.
QString refusal(int aCode);
// What the system says of a connect that failed: refused, unreachable, timed out.
bool isConnectError(int aErrno);

} // namespace MqttReasons
