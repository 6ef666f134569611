#pragma once

#include "recording/recordingrules.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>

// Watches for the sensor's port after the sensor went away: every two seconds it looks for the
// sensor's port and says when it is there to be tried. The home page does the connecting, as
// Start does.
//
// Reading the system's port list walks every serial device the system has, which costs more
// than recording does; most looks only check whether the sensor's port (and a port that failed)
// exists. The whole list is read at the first look and after the folder of the sensor's port
// changed: a sensor plugged in under another name adds its device there.
class CPortWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool watching READ watching NOTIFY watchingChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    // Ports that other sensors hold (names or canonical paths): never offered for this sensor,
    // whatever it matches.
    Q_PROPERTY(QStringList heldPorts READ heldPorts WRITE setHeldPorts NOTIFY heldPortsChanged)

public:
    static constexpr int kDefaultIntervalMs = 2000;

    explicit CPortWatch(QObject* aParent = nullptr);

    bool watching() const { return m_watch.isWatching(); }
    int interval() const { return m_timer.interval(); }
    void setInterval(int aMilliseconds);
    QStringList heldPorts() const { return m_heldPorts; }
    void setHeldPorts(const QStringList& aPorts);

    // The present ports as the watch sees them: the system's enumeration, and the sensor's
    // port when it is named by a path that exists.
    QVector<PortDetails> presentPorts() const;

signals:
    void watchingChanged();
    void intervalChanged();
    void heldPortsChanged();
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
    // What a look sees of a folder without reading its entries.
    using FolderStamp = std::array<qint64, 7>;
    static FolderStamp folderStamp(const QString& aFolder);
    // The sensor's port and the port that failed, where their paths exist.
    QVector<PortDetails> portsAtTheirPaths() const;
    QVector<PortDetails> withoutHeld(QVector<PortDetails> aPorts) const;

    ReconnectWatch m_watch;
    PortDetails m_sensor;
    QTimer m_timer;
    QStringList m_heldPorts;
    FolderStamp m_folderStamp{};
    bool m_folderStampKnown = false;
    int m_listLooks = 0; // looks from now that read the whole list
};
