#pragma once

#include "publish/databaselock.h"
#include "simulatedsensor.h"

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>

// A simulated sensor for QML tests: starts on a fresh pseudo-terminal and names its port.
class SimSensor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString portPath READ portPath)
    Q_PROPERTY(bool running READ running)

public:
    using QObject::QObject;
    ~SimSensor() override;

    QString portPath() const { return m_portPath; }
    bool running() const { return m_sensor && m_sensor->isRunning(); }

    // aModel: "pellion", "pellion-sht30", "sarvo", "sarvo-v209"
    // With aLinkPath the port is a symlink there, so that it can come back under the same path.
    Q_INVOKABLE bool start(const QString& aModel, const QString& aLinkPath = QString());
    // Gone like a pulled-out sensor, then back under aLinkPath (a new pseudo-terminal).
    Q_INVOKABLE bool replug(const QString& aLinkPath);
    Q_INVOKABLE void setReading(double aTemperature, double aHumidity, double aPressure);
    // A scripted course of values from now on (after start()), in the text form of
    // SimulatedSensor::parseCourse(); an empty text hands back to the fixed reading. False, with
    // a warning naming the line, for a text that is not a course.
    Q_INVOKABLE bool setCourse(const QString& aCourseText);
    Q_INVOKABLE bool setFault(const QString& aFault, const QString& aCommand = QString());
    Q_INVOKABLE void unplug();
    Q_INVOKABLE QStringList commands() const;

private:
    std::unique_ptr<SimulatedSensor> m_sensor;
    QString m_portPath;
};

// The machine's serial ports as the test sets them, for the port list and the port watch;
// the system's own enumeration comes back when the object goes.
class FakePorts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~FakePorts() override;

    // Each port a map with "name" and optionally "description", "serialNumber", "vendorId",
    // "productId", "location".
    Q_INVOKABLE void setPorts(const QVariantList& aPorts);
    // How often the program read the lists set here.
    Q_INVOKABLE int reads() const { return *m_reads; }

private:
    std::shared_ptr<int> m_reads = std::make_shared<int>(0);
};

// A stand-in for the desktop's notification service (fake_notifyd) on the test's session bus,
// and the calls it received.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~NotificationService() override;

    // Owns the service name, with an empty record of calls. False when the name is taken, there
    // is no session bus or the service did not come up within 5 s. Does nothing while running.
    Q_INVOKABLE bool start();
    // Gone from the bus, as when the desktop's service ends; the record stays readable.
    Q_INVOKABLE void stop();
    // The calls since start(), in order, each a map as fake_notifyd writes it: "method" and the
    // call's arguments.
    Q_INVOKABLE QVariantList calls() const;

private:
    QString recordPath() const;
    bool waitForReady();

    QTemporaryDir m_dir;
    QProcess m_process;
};

// A temporary folder that becomes the application's directory while the test uses it.
class TestFolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path)

public:
    explicit TestFolder(QObject* aParent = nullptr);
    ~TestFolder() override;

    QString path() const { return m_dir.path(); }

    Q_INVOKABLE bool exists(const QString& aName) const;
    Q_INVOKABLE QString readFile(const QString& aName) const;
    Q_INVOKABLE bool writeFile(const QString& aName, const QString& aContent) const;
    Q_INVOKABLE bool makeDir(const QString& aName) const;
    // Rows of one table of the statistics database (or of the database at aDatabase, inside the
    // folder), as "timestamp|avg|min|max" lines.
    Q_INVOKABLE QStringList
    tableRows(const QString& aTable,
              const QString& aDatabase = QStringLiteral("statistic.sqlite3")) const;
    // Stores minutes as a store does, before the window opens: each [end of the minute,
    // temperature, humidity, pressure] (NaN when absent) into the store in aStoreFolder (empty:
    // the main store). False when the store could not be opened.
    Q_INVOKABLE bool storeMinutes(const QString& aStoreFolder, const QVariantList& aMinutes) const;

private:
    QTemporaryDir m_dir;
};

// What the application's own QML documents (qrc:/qml/...) warned since the last take(): binding
// loops, TypeError and ReferenceError, bindings on properties without a change signal. A clean
// log is part of the contract, so the window tests check it is empty.
class QmlWarnings : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QStringList take();
    // Starts recording; the messages still reach the test log as before.
    static void install();
};

// Port items as the settings page's list hands them out, for machines that list no sensor port.
// They stay alive until the application ends, as the list's items do.
class TestPorts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QObject* make(const QString& aName, const QString& aDesc);
};

// Key presses for another window than the test's own (the application window under test).
class WindowKeys : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void click(QObject* aWindow, int aKey);
    // Types aText (printable ASCII) into the window's focused item, key by key.
    Q_INVOKABLE void type(QObject* aWindow, const QString& aText);
};

// The session bus as the application under test sees it.
class SessionBus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected CONSTANT)

public:
    using QObject::QObject;

    bool connected() const;
};

// The statistics store's tries between minute closes (every 15 s), for window tests that cannot
// wait that long: whether one is due, and a shorter interval for the same timer.
class StoreRetries : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool scheduled(QObject* aStore) const;
    Q_INVOKABLE int interval(QObject* aStore) const;
    Q_INVOKABLE void setInterval(QObject* aStore, int aMilliseconds);
};

// Another program (the sqlite3 shell) holding the write lock of a database in the test's folder
// until released or gone.
class DatabaseHold : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DatabaseHold() override;

    // True once the lock on the database at aPath is held.
    Q_INVOKABLE bool take(const QString& aPath);
    Q_INVOKABLE void release();

private:
    std::unique_ptr<DatabaseLock> m_lock;
};

// Waits for the window to show a new frame. Qt Quick Test's own waitForRendering() records the
// frame signal from the render thread into a list that the test's thread frees: a race that the
// address sanitizer catches. Here the signal crosses threads as a queued event.
class Frames : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // aTarget: an item or a window. Asks for a frame, so that the wait also ends when nothing
    // changed. False when no frame came within aTimeout milliseconds.
    Q_INVOKABLE bool wait(QObject* aTarget, int aTimeout = 5000);
};

void registerTestTypes();

// Runs the Qt Quick tests in aSourceDir on a widgets application (the chart view draws through
// the widgets graphics framework, as in the application), with the application's native types,
// the test types and whatever aRegisterMore adds.
int runQuickTests(int aArgc, char** aArgv, const char* aName, const char* aSourceDir,
                  std::function<void()> aRegisterMore = {});
