#include "sensor/portenumeration.h"

#include <QSerialPortInfo>

namespace PortEnumeration {
namespace {

Source& override()
{
    static Source source;
    return source;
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
