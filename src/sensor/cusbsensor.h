#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

// The connection to one sensor: identifies it, opens it for polling, reads it and closes it.
// Every exchange is synchronous on the calling thread and bounded by the reply budget.
class CUsbSensor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString portName READ portName)
    Q_PROPERTY(QString deviceId READ deviceId)
    Q_PROPERTY(QString deviceVersion READ deviceVersion)
    Q_PROPERTY(double temperature READ temperature)
    Q_PROPERTY(double humidity READ humidity)
    Q_PROPERTY(double pressure READ pressure)
    Q_PROPERTY(bool hasTemperature READ hasTemperature)
    Q_PROPERTY(bool hasHumudity READ hasHumudity)
    Q_PROPERTY(bool hasPressure READ hasPressure)

public:
    explicit CUsbSensor(QObject* aParent = nullptr);

    QString portName() const { return m_portName; }
    QString deviceId() const { return m_deviceId; }
    QString deviceVersion() const { return m_deviceVersion; }
    double temperature() const { return m_temperature; }
    double humidity() const { return m_humidity; }
    double pressure() const { return m_pressure; }
    bool hasTemperature() const { return m_hasTemperature; }
    bool hasHumudity() const { return m_hasHumudity; }
    bool hasPressure() const { return m_hasPressure; }

    // Off, a reply is awaited by looking at the port again and again, as the window's own
    // connection always has. On, the thread sleeps in the port's wait until bytes come or the
    // line's budget is over: for a connection on a thread of its own, so that a silent sensor
    // costs no processor time.
    void setBlockingWait(bool aBlocking) { m_blockingWait = aBlocking; }

signals:
    void message(QString aMessage);
    void errorMessage(QString aMessage);

public:
    Q_INVOKABLE bool open(QString aPortName);
    Q_INVOKABLE void close();
    Q_INVOKABLE bool isOpened();
    Q_INVOKABLE bool testPort(QString aPortName);
    Q_INVOKABLE bool update();

private:
    int openPort(const QString& aPortName);
    int sendCommand(const char* aCommand);
    int readReply(char* aBuffer, int aSize);
    void sleepForBytes(qint64 aElapsedMs);
    int readJson();
    int readLegacy();
    int readQuantity(const char* aCommand, double& aTarget);
    void fixNegative(char* aText);
    void clearReadings();
    void reportPortError(const QString& aPortName);
    bool portFailed() const;
    void watchForLoss(QSerialPort::SerialPortError aError);
    QString lossReason() const;

    QString m_portName;
    QSerialPort m_serialPort;
    QString m_deviceId;
    QString m_deviceVersion;
    double m_temperature;
    double m_humidity;
    double m_pressure;
    bool m_useJson = false;
    bool m_hasTemperature = false;
    bool m_hasHumudity = false;
    bool m_hasPressure = false;
    bool m_blockingWait = false;
    // A command and its reply are being exchanged: failures are that exchange's own.
    bool m_inExchange = false;
    // Why the open port went away between two exchanges (an unplug, a hang-up); told at the
    // next poll.
    QString m_lostReason;
};
