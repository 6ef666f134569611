#pragma once

#include <QString>

// Who a sensor is, across restarts and replugs: the publishing id in topics and the key that
// names another sensor's folder are both made here, so that one device has one id.
namespace SensorIdentity {

// A serial number that tells one sensor from another: not empty, not only zeros (separators
// aside), which is what makers without serial numbers write.
bool usableSerialNumber(const QString& aSerialNumber);
// Stable across restarts and replugs, unique per sensor and machine: "thermowisp_" with the USB
// serial number where the port has a usable one, otherwise with a hash of the machine's id and
// the port name. Only a-z, 0-9, "_" and "-", which are safe in a topic and in a file name.
QString sensorId(const QString& aSerialNumber, const QString& aMachineId, const QString& aPortName);

} // namespace SensorIdentity
