#pragma once

#include <QString>

// What the user can act on when the secure handshake with the broker fails. The MQTT library's
// own error says only that TLS failed; the lines it logs meanwhile (OpenSSL's reasons) tell a
// certificate that was not accepted from a broker that does not speak TLS at all.
namespace TlsProblem {

// The reason that aLine, logged while connecting to port aPort, points to; empty for a line that
// tells neither.
QString fromLogLine(const QString& aLine, int aPort);
// When no line told more.
QString unexplained();

} // namespace TlsProblem
