#include "recording/cportwatch.h"

#include "recording/portassignment.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

namespace {

// The look that sees the folder change and the next one read the whole list: the system may
// still be filling in a new port's details (its serial number) when the first one reads them.
constexpr int kListLooksAfterChange = 2;

} // namespace

CPortWatch::CPortWatch(QObject* aParent) : QObject(aParent)
{
    m_timer.setInterval(kDefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CPortWatch::look);
}

void CPortWatch::setInterval(int aMilliseconds)
{
    if (aMilliseconds == m_timer.interval() || aMilliseconds <= 0)
        return;
    m_timer.setInterval(aMilliseconds);
    emit intervalChanged();
}

void CPortWatch::setHeldPorts(const QStringList& aPorts)
{
    if (aPorts == m_heldPorts)
        return;
    m_heldPorts = aPorts;
    // A port let go is as good as a port that came: the next look reads the whole list.
    m_listLooks = std::max(m_listLooks, 1);
    emit heldPortsChanged();
}

// A held port is left out under any of its names: a by-id link meets its ttyACM entry.
QVector<PortDetails> CPortWatch::withoutHeld(QVector<PortDetails> aPorts) const
{
    if (m_heldPorts.isEmpty())
        return aPorts;
    QStringList held;
    for (const QString& port : m_heldPorts)
        held << port << PortAssignment::canonicalPort(port);
    aPorts.erase(std::remove_if(aPorts.begin(), aPorts.end(),
                                [&held](const PortDetails& aPort) {
                                    return held.contains(aPort.name) ||
                                           held.contains(PortAssignment::canonicalPort(aPort.name));
                                }),
                 aPorts.end());
    return aPorts;
}

QVector<PortDetails> CPortWatch::presentPorts() const
{
    QVector<PortDetails> ports = PortEnumeration::available();
    const QString name = m_watch.isWatching() ? m_watch.sensor().name : m_sensor.name;
    // The system's enumeration never lists pseudo-terminals.
    const bool listed = std::any_of(ports.begin(), ports.end(), [&name](const PortDetails& aPort) {
        return aPort.name == name;
    });
    if (!listed && RecordingRules::isPath(name) && QFileInfo::exists(name)) {
        PortDetails port;
        port.name = name;
        ports.append(port);
    }
    return ports;
}

QVector<PortDetails> CPortWatch::portsAtTheirPaths() const
{
    QVector<PortDetails> ports;
    for (const QString& name : {m_watch.sensor().name, m_watch.failedPort()}) {
        const bool known =
            std::any_of(ports.begin(), ports.end(),
                        [&name](const PortDetails& aPort) { return aPort.name == name; });
        if (name.isEmpty() || known || !QFileInfo::exists(RecordingRules::portPath(name)))
            continue;
        PortDetails port;
        port.name = name;
        ports.append(port);
    }
    return ports;
}

// A port that comes or goes changes the folder's modification time and, on the in-memory file
// systems that hold device nodes, its size: both in one stat, the size for changes that fall
// within one tick of the file system's clock.
CPortWatch::FolderStamp CPortWatch::folderStamp(const QString& aFolder)
{
    struct stat info;
    if (::stat(QFile::encodeName(aFolder).constData(), &info) != 0)
        return FolderStamp{};
    return {1,
            qint64(info.st_ino),
            qint64(info.st_mtim.tv_sec),
            qint64(info.st_mtim.tv_nsec),
            qint64(info.st_ctim.tv_sec),
            qint64(info.st_ctim.tv_nsec),
            qint64(info.st_size)};
}

void CPortWatch::rememberSensor(QString aPortName)
{
    PortDetails sensor;
    sensor.name = aPortName;
    for (const PortDetails& port : PortEnumeration::available()) {
        if (port.name == aPortName)
            sensor = port;
    }
    m_sensor = sensor;
}

void CPortWatch::start()
{
    const bool was = watching();
    if (m_sensor.name.isEmpty())
        return;
    m_watch.start(m_sensor);
    m_folderStampKnown = false;
    m_listLooks = 0;
    m_timer.start();
    if (!was)
        emit watchingChanged();
}

void CPortWatch::stop()
{
    const bool was = watching();
    m_watch.stop();
    m_timer.stop();
    if (was)
        emit watchingChanged();
}

void CPortWatch::tryFailed(QString aPortName)
{
    m_watch.tryFailed(aPortName);
}

void CPortWatch::connected(QString aPortName)
{
    const bool was = watching();
    m_watch.connected(aPortName);
    m_sensor.name = aPortName;
    m_timer.stop();
    if (was)
        emit watchingChanged();
}

void CPortWatch::look()
{
    if (!m_watch.isWatching())
        return;
    const QString folder =
        QFileInfo(RecordingRules::portPath(m_watch.sensor().name)).absolutePath();
    const FolderStamp stamp = folderStamp(folder);
    if (!m_folderStampKnown || stamp != m_folderStamp) {
        m_folderStamp = stamp;
        m_folderStampKnown = true;
        m_listLooks = kListLooksAfterChange;
    }
    QVector<PortDetails> present;
    if (m_listLooks > 0) {
        --m_listLooks;
        present = presentPorts();
    } else {
        present = portsAtTheirPaths();
    }
    const QString port = m_watch.look(withoutHeld(present));
    if (!port.isEmpty())
        emit portAppeared(port);
}
