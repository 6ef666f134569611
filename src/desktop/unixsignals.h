#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the owner's thread: the handler only writes to a
// pipe, and the event loop reads it. A signal that was ignored when the object was made (SIGHUP
// under nohup, SIGINT in a script's background job) stays ignored. One per process.
class UnixSignals : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignals(QObject* aParent = nullptr);
    ~UnixSignals() override;

signals:
    void received(int aSignal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
