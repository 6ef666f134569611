#pragma once

#include "simulatedsensor.h"

#include <QObject>
#include <QTemporaryDir>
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
    Q_INVOKABLE bool start(const QString& aModel);
    Q_INVOKABLE void setReading(double aTemperature, double aHumidity, double aPressure);
    Q_INVOKABLE bool setFault(const QString& aFault, const QString& aCommand = QString());
    Q_INVOKABLE void unplug();
    Q_INVOKABLE QStringList commands() const;

private:
    std::unique_ptr<SimulatedSensor> m_sensor;
    QString m_portPath;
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
    // Rows of one table of the statistics database, as "timestamp|avg|min|max" lines.
    Q_INVOKABLE QStringList tableRows(const QString& aTable) const;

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
};

void registerTestTypes();

// Runs the Qt Quick tests in aSourceDir on a widgets application (the chart view draws through
// the widgets graphics framework, as in the application), with the application's native types,
// the test types and whatever aRegisterMore adds.
int runQuickTests(int aArgc, char** aArgv, const char* aName, const char* aSourceDir,
                  std::function<void()> aRegisterMore = {});
