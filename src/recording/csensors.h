#pragma once
#include "recording/recordingrules.h"
#include "recording/sensorregistry.h"
#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

class OtherSensor;
class PortProbe;
class SensorRecording;

// The other sensors, recorded beside the main one: each with a worker thread that polls it, a
// store of its own under sensors/<key>/, and a row of this list model for the pages. Created
// once by the window; with no other sensor it starts no thread and touches no file.
//
// Readings arrive on the window's thread with their timestamps and go to the sensor's store,
// the model and readingTaken. One look every two seconds finds waiting sensors' ports.
class CSensors : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Any other sensor is recording or waiting for its port.
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool anyRecording READ anyRecording NOTIFY stateChanged)
    Q_PROPERTY(bool anyWaiting READ anyWaiting NOTIFY stateChanged)
    // Ports that other sensors have open or were given: the main sensor never takes them.
    Q_PROPERTY(QStringList heldPorts READ heldPorts NOTIFY heldPortsChanged)
    Q_PROPERTY(QString mainName READ mainName NOTIFY setupChanged)
    Q_PROPERTY(QString mainColour READ mainColour NOTIFY setupChanged)
    Q_PROPERTY(bool applyToAll READ applyToAll WRITE setApplyToAll NOTIFY setupChanged)
    // "Reconnect": a failed or absent sensor waits for its port.
    Q_PROPERTY(bool reconnect READ reconnect WRITE setReconnect NOTIFY reconnectChanged)
    // Off in tests, which then poll with pollAllNow.
    Q_PROPERTY(bool autoPoll READ autoPoll WRITE setAutoPoll NOTIFY autoPollChanged)
    // The main sensor's model and port, for its default name.
    Q_PROPERTY(QString mainModel READ mainModel WRITE setMainModel NOTIFY setupChanged)
    Q_PROPERTY(QString mainPort READ mainPort WRITE setMainPort NOTIFY setupChanged)
    // The chosen units (a Units), in which statusLines give the readings.
    Q_PROPERTY(QObject* units READ units WRITE setUnits NOTIFY statusLinesChanged)
    // One line per other sensor for the status icon's tooltip (at most 6, then "and N more").
    Q_PROPERTY(QStringList statusLines READ statusLines NOTIFY statusLinesChanged)

public:
    enum Role
    {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        ColourRole,
        EnabledRole,
        PortRole,
        StateRole,     // "recording", "waiting", "stopped", "failed"
        StateTextRole, // the state in words, with the reason when failed or not found
        ModelRole,
        SerialNumberRole,
        TemperatureRole, // the latest reading, NaN without one; °C, %RH, hPa
        HumidityRole,
        PressureRole,
        HasPressureRole,
        FolderRole, // the sensor's folder, native separators
        FileSizeRole,
        LastSavedRole, // seconds since the epoch, 0 when none
        WaitingMinutesRole,
        VersionRole, // the firmware version it gave when it was opened
        HasTemperatureRole,
        HasHumidityRole,
    };
    Q_ENUM(Role)

    explicit CSensors(QObject* aParent = nullptr);
    // Ends every worker at once and gives every store its last try at the same time.
    ~CSensors() override;

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    bool active() const;
    bool anyRecording() const;
    bool anyWaiting() const;
    QStringList heldPorts() const;
    QString mainName() const;
    QString mainColour() const;
    bool applyToAll() const { return m_setup.applyToAll; }
    void setApplyToAll(bool aApplyToAll);
    bool reconnect() const;
    void setReconnect(bool aReconnect);
    bool autoPoll() const;
    void setAutoPoll(bool aAutoPoll);
    QString mainModel() const { return m_mainModel; }
    void setMainModel(const QString& aModel);
    QString mainPort() const { return m_mainPort; }
    void setMainPort(const QString& aPort);
    QObject* units() const { return m_units; }
    void setUnits(QObject* aUnits);
    QStringList statusLines() const;

signals:
    void countChanged();
    void stateChanged();
    void heldPortsChanged();
    void setupChanged();
    void reconnectChanged();
    void autoPollChanged();
    void statusLinesChanged();
    // The "sensors" value to keep in the options file, after a change the user made.
    void saveRequested(QVariant aValue);
    // Log lines, each beginning with the sensor's name and ": ".
    void message(QString aMessage);
    // A store's failure that the user must see (the main's store shows its own).
    void errorMessage(QString aMessage);
    // One reading of sensor aKey at aTimestamp, as stored (°C, %RH, hPa; NaN when absent).
    void readingTaken(QString aKey, qint64 aTimestamp, double aTemperature, double aHumidity,
                      double aPressure);
    // A minute of sensor aKey reached its store: the values written, as the main store's
    // minuteStored gives them.
    void minuteStored(QString aKey, QVariantMap aMinute);
    // A poll of sensor aKey failed at aTimestamp (it now waits for its port, or has failed).
    void pollFailed(QString aKey, qint64 aTimestamp, QString aReason);
    // Sensor aKey was removed (its folder stays).
    void sensorRemoved(QString aKey);
    // The answer to probe(aPort).
    void probed(QString aPort, bool aOk, QString aModel, QString aSerialNumber, QString aProblem);

public:
    // Reads the "sensors" value of the options file; damaged entries are named in the log and
    // kept in the file as they were.
    Q_INVOKABLE void load(QVariant aValue);
    Q_INVOKABLE void startAll();
    Q_INVOKABLE void stopAll();
    // Tests aPort on a connection of its own, off the window's thread; answers with probed.
    // aFor: the sensor to be replaced, whose own port may hold the new device.
    Q_INVOKABLE void probe(QString aPort, QString aFor = QString());
    // Adds the sensor on aPort, as probed (model, serial number); an empty name takes the
    // default. Returns why it cannot be added, or empty. Starts it when recording.
    Q_INVOKABLE QString add(QString aPort, QString aModel, QString aSerialNumber, QString aName);
    // Removes the sensor; its folder stays. Returns the text that says where the folder is.
    Q_INVOKABLE QString remove(QString aKey);
    // Binds the sensor aKey to the device on aPort, as probed: it keeps its key, folder, name,
    // colour, alerts and publishing id; its offsets go. Returns why not, or empty.
    Q_INVOKABLE QString replace(QString aKey, QString aPort, QString aModel, QString aSerialNumber);
    // The calibration offsets of aKey (a Units object, owned here), or null.
    Q_INVOKABLE QObject* calibration(QString aKey) const;
    // Keeps aCalibration ({"temperature", "humidity", "pressure"}) as aKey's offsets.
    Q_INVOKABLE void setCalibration(QString aKey, QVariant aCalibration);
    // Why aName cannot be the name of aKey ("main" for the main sensor, which an empty name
    // gives its default again), or empty.
    Q_INVOKABLE QString nameProblem(QString aKey, QString aName) const;
    Q_INVOKABLE bool rename(QString aKey, QString aName);
    Q_INVOKABLE void setColour(QString aKey, QString aColour);
    Q_INVOKABLE QStringList palette() const;
    // Switched while recording, that sensor alone starts or stops.
    Q_INVOKABLE void setEnabled(QString aKey, bool aEnabled);
    // The name of the other sensor that holds aPort (open, given or kept as its port), or
    // empty.
    Q_INVOKABLE QString ownerOf(QString aPort) const;
    // Switches off the other sensor that holds aPort (the settings page set it for the main).
    Q_INVOKABLE void release(QString aPort);
    // After the main sensor opened aPort: why it is not the device the main had (its usable
    // serial number, else its USB location), or empty. Learns the identity when none is kept.
    // Always empty without other sensors.
    Q_INVOKABLE QString checkMain(QString aPort);
    // The store of aKey as the History page reads it (requestHistory, historyAnswered,
    // minuteWritten, feedDataFinished; owned here), or null.
    Q_INVOKABLE QObject* store(QString aKey) const;
    // Whether aKey's sensor ("main" for the main one) measures pressure: as its device said when
    // it opened, else as its kept model gives; a sensor whose model is not known yet is taken
    // to, so that its stored minutes still show.
    Q_INVOKABLE bool measuresPressure(QString aKey) const;
    // Proceed and Export for every other store; failures go to errorMessage, named.
    Q_INVOKABLE bool removeOldData(int aHoursAgo);
    Q_INVOKABLE bool exportData(QString aTargetPath);
    // Polls every recording sensor now with aTimestamp and waits for the answers (tests).
    Q_INVOKABLE void pollAllNow(qint64 aTimestamp);
    // Asks every recording sensor to poll now with aTimestamp, as their timers do; the answers
    // come as they come. Returns how many were asked.
    int requestPolls(qint64 aTimestamp);
    // How often aKey's store tries again while its database is locked (tests shorten it).
    Q_INVOKABLE void setRetryInterval(QString aKey, int aMilliseconds);

private slots:
    void takeUnits();

private:
    const std::vector<std::unique_ptr<OtherSensor>>& sensors() const;
    OtherSensor* find(const QString& aKey) const;
    void connectRecording();
    void changed(const OtherSensor* aSensor);
    void save();
    void scheduleStatusLines();
    void say(const OtherSensor& aSensor, const QString& aText);

    SensorRegistry::Setup m_setup;
    std::unique_ptr<SensorRecording> m_recording;
    QObject* m_units = nullptr;
    QString m_mainModel;
    QString m_mainPort;
    QTimer m_statusLines;
    // Tests ports for "Add a sensor…", made at the first test.
    std::unique_ptr<PortProbe> m_probe;
};
