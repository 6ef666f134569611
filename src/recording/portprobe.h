#pragma once
#include <QObject>
#include <QString>

class QThread;
class SensorWorker;

// Tests ports for "Add a sensor…" on a sensor connection of its own, on a thread of its own
// made at the first test, so that neither the window nor the main sensor's connection waits.
class PortProbe : public QObject
{
    Q_OBJECT
public:
    explicit PortProbe(QObject* aParent = nullptr);
    ~PortProbe() override;

    // Answered with probed.
    void probe(const QString& aPort);

signals:
    // The model and version when the port answered as a known sensor, else the problem.
    void probed(QString aPort, bool aOk, QString aModel, QString aVersion, QString aProblem);

private:
    QThread* m_thread = nullptr;
    SensorWorker* m_worker = nullptr;
};
