#pragma once

#include <QJsonValue>
#include <QString>

// The MQTT broker's port as the options file keeps it under "mqtt" and as the Options page takes
// it: a whole number from 1 to 65535, or, as typed, its digits.
namespace BrokerPort {

constexpr int kLowest = 1;
constexpr int kHighest = 65535;

// Why aPort cannot be used, or empty; a text is read as typed. Absent or null: the default
// port, nothing wrong.
QString problem(const QJsonValue& aPort);

} // namespace BrokerPort
