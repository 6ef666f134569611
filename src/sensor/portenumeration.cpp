/*
 * Gives the serial ports as plain records, from a replaceable source if one is set, else from Qt's
 * enumeration. Each call to available() asks again, so nothing is cached; the source is shared by
 * the whole process and has no lock.
 */
#include "sensor/portenumeration.h"

#include "sensor/portrules.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace PortEnumeration {
namespace {

// Built at first use, so it is ready even for a caller running during static initialisation.
Source& override()
{
    static Source source;
    return source;
}

QString location(const QString& aPortName)
{
#ifdef Q_OS_LINUX
    // A port without this sysfs entry gets an empty canonical path, and so an empty location.
    const QString device =
        QStringLiteral("/sys/class/tty/") + aPortName + QStringLiteral("/device");
    return PortRules::usbLocation(QFileInfo(device).canonicalFilePath());
#else
    Q_UNUSED(aPortName)
    return QString();
#endif
}

QVector<PortDetails> systemPorts()
{
    QVector<PortDetails> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        PortDetails port;
        port.name = info.portName();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        port.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        port.vendorId = info.vendorIdentifier();
        port.productId = info.productIdentifier();
        port.location = location(info.portName());
        ports.append(port);
    }
    return ports;
}

} // namespace

QVector<PortDetails> available()
{
    return override() ? override()() : systemPorts();
}

void setOverride(Source aSource)
{
    override() = std::move(aSource);
}

} // namespace PortEnumeration
