/*
 * Runs each port test on a worker thread by a queued call and passes the worker's answer on as a
 * signal of this object.
 */
#include "recording/portprobe.h"
#include "recording/sensorworker.h"
#include <QThread>

PortProbe::PortProbe(QObject* aParent) : QObject(aParent) {}

PortProbe::~PortProbe()
{
    if (!m_thread)
        return;
    // Waits until the worker has finished on its own thread. It must come before quit: once the
    // event loop has ended, a blocking queued call would never return.
    QMetaObject::invokeMethod(m_worker, &SensorWorker::finish, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void PortProbe::probe(const QString& aPort)
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("sensor probe"));
        m_worker = new SensorWorker;
        m_worker->moveToThread(m_thread);
        connect(m_thread, &QThread::started, m_worker, &SensorWorker::begin);
        connect(m_worker, &SensorWorker::probed, this, &PortProbe::probed);
        m_thread->start();
    }
    QMetaObject::invokeMethod(m_worker, "probe", Qt::QueuedConnection, Q_ARG(QString, aPort));
}
