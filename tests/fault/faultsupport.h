#pragma once

#include <QObject>
#include <QProcess>

// Another process that holds the statistics database under an exclusive lock until released.
class DatabaseLocker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DatabaseLocker() override;

    // True once the other process holds the lock on the file.
    Q_INVOKABLE bool lock(const QString& aDatabasePath);
    // True once the other process has let go of the lock and ended.
    Q_INVOKABLE bool release();

private:
    QProcess m_process;
};

// The test process's own resident memory, from the kernel's accounting.
class ProcessMemory : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // VmRSS in KiB, or -1 where the kernel does not report it.
    Q_INVOKABLE double residentKiB() const;
};

void registerFaultTypes();
