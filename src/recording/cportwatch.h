#pragma once

#include "recording/recordingrules.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Watches for the sensor's port after the sensor went away: every two seconds it looks at the
// present ports and says when the sensor's port is there to be tried. The home page does the
// connecting, as Start does.
class CPortWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool watching READ watching NOTIFY watchingChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)

public:
    static constexpr int kDefaultIntervalMs = 2000;

    explicit CPortWatch(QObject* aParent = nullptr);

    bool watching() const { return m_watch.isWatching(); }
    int interval() const { return m_timer.interval(); }
    void setInterval(int aMilliseconds);

    // The present ports as the watch sees them: the system's enumeration, and the sensor's
    // port when it is named by a path that exists.
    QVector<PortDetails> presentPorts() const;

signals:
    void watchingChanged();
    void intervalChanged();
    // The sensor's port is present and has not failed since it appeared: try it now.
    void portAppeared(QString aPortName);

public:
    // Keeps the identity of the sensor on aPortName (its USB serial number, vendor and product
    // id, as far as the system knows them), to find it again under another name.
    Q_INVOKABLE void rememberSensor(QString aPortName);
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void tryFailed(QString aPortName);
    Q_INVOKABLE void connected(QString aPortName);

private:
    void look();

    ReconnectWatch m_watch;
    PortDetails m_sensor;
    QTimer m_timer;
};
