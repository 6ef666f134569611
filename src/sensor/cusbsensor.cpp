#include "sensor/cusbsensor.h"

#include "sensor/sensorrules.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

CUsbSensor::CUsbSensor(QObject* aParent)
    : QObject(aParent), m_temperature(kNaN), m_humidity(kNaN), m_pressure(kNaN)
{
    // Beyond this the operating system's buffer holds the input (see kPortBufferSize).
    m_serialPort.setReadBufferSize(SensorRules::kPortBufferSize);
    connect(&m_serialPort, &QSerialPort::errorOccurred, this, &CUsbSensor::watchForLoss);
}

// Between exchanges an open port fails only by going away. The library then reports it at every
// look at the port and reads nothing, as fast as the processor goes, until the port is closed:
// the port is no longer watched, and the next poll says why.
void CUsbSensor::watchForLoss(QSerialPort::SerialPortError aError)
{
    if (m_inExchange || !m_serialPort.isOpen() || !m_lostReason.isEmpty())
        return;
    if (aError != QSerialPort::ReadError && aError != QSerialPort::ResourceError)
        return;
    m_lostReason = lossReason();
    const auto notifiers = m_serialPort.findChildren<QSocketNotifier*>();
    for (QSocketNotifier* notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
    }
}

// A port whose device is gone says so; a hang-up of one still there reads nothing and leaves a
// stale system error behind, so the error a write to it would get is told instead.
QString CUsbSensor::lossReason() const
{
    const QString device = QSerialPortInfo(m_serialPort).systemLocation();
    if (!device.isEmpty() && !QFileInfo::exists(device))
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    if (m_serialPort.error() == QSerialPort::ResourceError)
        return m_serialPort.errorString();
    return QString::fromLocal8Bit(std::strerror(EIO));
}

bool CUsbSensor::testPort(QString aPortName)
{
    const QScopedValueRollback<bool> exchange(m_inExchange, true);
    m_deviceId.clear();
    m_deviceVersion.clear();
    m_hasTemperature = m_hasHumudity = m_hasPressure = false;
    close();

    if (openPort(aPortName) < 0) {
        emit errorMessage(
            QStringLiteral("%1 open fail: %2").arg(aPortName, m_serialPort.errorString()));
        return false;
    }
    emit message(QStringLiteral("%1 opened for test").arg(aPortName));

    char reply[SensorRules::kReplySize];
    bool ok = sendCommand("GI") >= 0 && readReply(reply, sizeof reply) >= 0;
    if (ok) {
        const QString idText = SensorRules::cleanText(reply);
        const SensorRules::Identity id = SensorRules::identify(idText);
        if (id.known) {
            m_deviceId = idText;
            m_hasTemperature = id.hasTemperature;
            m_hasHumudity = id.hasHumidity;
            m_hasPressure = id.hasPressure;
            m_useJson = id.useJson;
        } else {
            emit errorMessage(QStringLiteral("Unknown device '%1'").arg(idText));
            ok = false;
        }
    }
    ok = ok && sendCommand("GV") >= 0 && readReply(reply, sizeof reply) >= 0;
    if (ok) {
        m_deviceVersion = SensorRules::cleanText(reply);
        if (m_deviceId.startsWith(QLatin1String("Sarvo")) &&
            SensorRules::versionUsesLegacy(m_deviceVersion))
            m_useJson = false;
        emit message(QStringLiteral("Port test success."));
    }
    m_serialPort.close();
    return ok;
}

bool CUsbSensor::open(QString aPortName)
{
    clearReadings();
    if (!testPort(aPortName))
        return false;
    if (openPort(aPortName) < 0)
        return false;
    m_portName = aPortName;
    emit message(QStringLiteral("%1 opened.").arg(aPortName));
    return true;
}

void CUsbSensor::close()
{
    m_portName.clear();
    m_lostReason.clear();
    if (m_serialPort.isOpen())
        m_serialPort.close();
    clearReadings();
}

bool CUsbSensor::isOpened()
{
    return m_serialPort.isOpen();
}

bool CUsbSensor::update()
{
    if (!m_serialPort.isOpen()) {
        emit errorMessage(QStringLiteral("Port not opened."));
        return false;
    }
    clearReadings();
    const QScopedValueRollback<bool> exchange(m_inExchange, true);
    const int result = m_useJson ? readJson() : readLegacy();
    return result >= 0;
}

void CUsbSensor::clearReadings()
{
    m_temperature = m_humidity = m_pressure = kNaN;
}

void CUsbSensor::reportPortError(const QString& aPortName)
{
    emit errorMessage(QStringLiteral("%1 ERROR: %2").arg(aPortName, m_serialPort.errorString()));
}

int CUsbSensor::openPort(const QString& aPortName)
{
    if (m_serialPort.isOpen())
        m_serialPort.close();
    m_lostReason.clear();
    m_serialPort.setPortName(aPortName);
    const bool ok = m_serialPort.open(QIODevice::ReadWrite) &&
                    m_serialPort.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections) &&
                    m_serialPort.setDataBits(QSerialPort::Data8) &&
                    m_serialPort.setParity(QSerialPort::NoParity) &&
                    m_serialPort.setStopBits(QSerialPort::OneStop) &&
                    m_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        reportPortError(aPortName);
        return -1;
    }
    // Pseudo-terminals and some adapters refuse DTR; the sensor does not need it to answer.
    m_serialPort.setDataTerminalReady(true);
    // Whatever the system queued before this open answers none of our commands: the rest of a
    // flood, late replies to an earlier connection, a modem manager's probes. Read, it would pass
    // for the identification reply and shift every later reply by one.
    m_serialPort.clear(QSerialPort::Input);
    return 0;
}

int CUsbSensor::sendCommand(const char* aCommand)
{
    if (!m_lostReason.isEmpty()) {
        emit errorMessage(
            QStringLiteral("%1 ERROR: %2").arg(m_serialPort.portName(), m_lostReason));
        return -1;
    }
    // A stale error from the line settings (DTR) must not be taken for a failure of this exchange.
    m_serialPort.clearError();
    if (m_serialPort.write(SensorRules::commandLine(aCommand)) < 0) {
        reportPortError(m_serialPort.portName());
        return -1;
    }
    return 0;
}

bool CUsbSensor::portFailed() const
{
    switch (m_serialPort.error()) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return false;
    }
}

int CUsbSensor::readReply(char* aBuffer, int aSize)
{
    QElapsedTimer timer;
    timer.start();
    QString reply;
    for (;;) {
        char chunk[SensorRules::kChunkSize + 1];
        std::memset(chunk, 0, sizeof chunk);
        if (m_blockingWait)
            sleepForBytes(timer.elapsed());
        else
            m_serialPort.waitForReadyRead(0);
        const qint64 count = m_serialPort.read(chunk, SensorRules::kChunkSize);
        if (count < 0 || (count == 0 && portFailed())) {
            reportPortError(m_serialPort.portName());
            return -1;
        }
        if (count > 0 && SensorRules::appendChunk(reply, chunk, int(count)))
            return SensorRules::copyReply(reply, aBuffer, aSize);
        // The budget is for the whole reply: bytes that never bring a line feed end the wait as
        // surely as silence does, or a sensor streaming faster than we read holds the GUI forever.
        if (timer.elapsed() >= SensorRules::kReplyTimeoutMs) {
            emit errorMessage(
                QStringLiteral("%1 no response timeout.").arg(m_serialPort.portName()));
            return -1;
        }
    }
}

// The port's wait watches the device only: bytes the port already holds are read at once.
void CUsbSensor::sleepForBytes(qint64 aElapsedMs)
{
    const qint64 left = SensorRules::kReplyTimeoutMs - aElapsedMs;
    m_serialPort.waitForReadyRead(left > 0 && m_serialPort.bytesAvailable() == 0 ? int(left) : 0);
}

int CUsbSensor::readJson()
{
    char reply[SensorRules::kReplySize];
    if (sendCommand("GJSON") < 0 || readReply(reply, sizeof reply) < 0)
        return -1;
    if (!SensorRules::readJsonReading(reply, m_temperature, m_humidity, m_pressure)) {
        emit errorMessage(QStringLiteral("Invalid JSON response."));
        return -1;
    }
    return 0;
}

int CUsbSensor::readQuantity(const char* aCommand, double& aTarget)
{
    char reply[SensorRules::kReplySize];
    if (sendCommand(aCommand) < 0 || readReply(reply, sizeof reply) < 0)
        return -1;
    fixNegative(reply);
    aTarget = SensorRules::parseNumber(reply);
    return 0;
}

int CUsbSensor::readLegacy()
{
    if (m_hasTemperature && readQuantity("GT", m_temperature) < 0)
        return -1;
    if (m_hasHumudity && readQuantity("GH", m_humidity) < 0)
        return -1;
    if (m_hasPressure && readQuantity("GP", m_pressure) < 0)
        return -1;
    return 0;
}

void CUsbSensor::fixNegative(char* aText)
{
    SensorRules::fixNegative(aText, SensorRules::kReplySize);
}
