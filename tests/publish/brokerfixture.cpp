/*
 * Runs mosquitto and mosquitto_sub as child processes and judges their state by what they print.
 * start() picks a port, writes the configuration and launches the broker; both forms of restart()
 * launch it again with the same port and folder, so what it persisted is found again. The broker's
 * output gathers in one log over all its runs, which is why launch() counts "running" lines
 * instead of looking for one. Subscriber gathers its process's output as whole lines, and its
 * queries search that list.
 */
#include "brokerfixture.h"

#include "publish/cpublisher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

namespace {

// Asked to end, then killed if it does not within aTerminateMs.
void endProcess(QProcess& aProcess, int aTerminateMs, int aKillMs)
{
    if (aProcess.state() == QProcess::NotRunning)
        return;
    aProcess.terminate();
    if (!aProcess.waitForFinished(aTerminateMs))
        aProcess.kill();
    // After a kill this reaps the process, so that the QProcess can be started again. If it has
    // already ended, the call returns at once.
    aProcess.waitForFinished(aKillMs);
}

} // namespace

bool waitConnected(CPublisher& aPublisher, int aTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop, which the publisher needs to make progress while the test waits
    // here.
    while (!aPublisher.isConnected() && timer.elapsed() < aTimeoutMs)
        QTest::qWait(20);
    return aPublisher.isConnected();
}

int freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose. The server closes when this function returns, which leaves
    // the number free for the broker; if listening failed, the result is 0.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

BrokerFixture::BrokerFixture() = default;

BrokerFixture::~BrokerFixture()
{
    stop();
}

bool BrokerFixture::start(const QByteArray& aListenerLines, const QByteArray& aGlobalLines)
{
    // Tests run in parallel: another one's broker may bind the port between the look for a
    // free one and this broker's bind. Then another port.
    m_globalLines = aGlobalLines;
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        // config() reads m_port and m_globalLines, so both are set before it runs, and the text is
        // built anew for each port tried.
        m_config = config(aListenerLines);
        if (launch())
            return true;
        if (!m_error.contains(QLatin1String("Address already in use")))
            return false;
    }
    return false;
}

QByteArray BrokerFixture::config(const QByteArray& aListenerLines) const
{
    // The parts are joined without separators, so aListenerLines and m_globalLines must each end
    // with a line feed unless empty. The listener's lines come straight after "listener", because
    // mosquitto applies such options to the listener named last.
    QByteArray config = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n" + aListenerLines +
                        m_globalLines + "persistence true\npersistence_location " +
                        QFile::encodeName(m_dir.path()) + "/\n";
    // As root it would drop to its own user, who cannot read the test's private folder.
    if (::geteuid() == 0)
        config += "user root\n";
    return config;
}

bool BrokerFixture::launch()
{
    const QString path = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_config) != m_config.size())
        return false;
    // Closing flushes the text to disk before the broker reads it.
    file.close();
    // The log still holds earlier runs. After one successful launch the count is 1, so a restarted
    // broker is ready only when it reaches 2.
    const int runningBefore = log().count(QLatin1String(" running\n"));
    // log() reads standard output; merging brings in what the broker writes to standard error.
    m_broker.setProcessChannelMode(QProcess::MergedChannels);
    m_broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path});
    if (!m_broker.waitForStarted(5000)) {
        // The program did not start, so there is no log of its own to report, only QProcess's
        // reason.
        m_error = m_broker.errorString();
        return false;
    }
    // Ready once it says it runs (every listener bound: the port is its own, not another
    // test's) and accepts connections.
    QElapsedTimer timer;
    timer.start();
    while (log().count(QLatin1String(" running\n")) == runningBefore && timer.elapsed() < 5000 &&
           m_broker.state() == QProcess::Running)
        m_broker.waitForReadyRead(100);
    // Shares the five seconds of the loop above, and is skipped if the new "running" line has not
    // come.
    while (timer.elapsed() < 5000 && m_broker.state() == QProcess::Running &&
           log().count(QLatin1String(" running\n")) > runningBefore) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(200))
            return true;
        if (m_broker.state() == QProcess::NotRunning)
            break;
        QTest::qWait(50);
    }
    // Gives a broker that is exiting up to a second, so that its last lines, such as a failed
    // bind, get into m_error.
    m_broker.waitForFinished(1000);
    m_error = log();
    return false;
}

QString BrokerFixture::log()
{
    // readAll empties the process's buffer, so all reading goes through here or the text would be
    // missing from m_log.
    m_log += QString::fromLocal8Bit(m_broker.readAll());
    return m_log;
}

bool BrokerFixture::waitForLog(const QString& aText, int aTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!log().contains(aText) && timer.elapsed() < aTimeoutMs)
        m_broker.waitForReadyRead(100);
    return log().contains(aText);
}

void BrokerFixture::stop()
{
    endProcess(m_broker, 5000, 2000);
}

bool BrokerFixture::restart()
{
    stop();
    return launch();
}

bool BrokerFixture::restart(const QByteArray& aListenerLines)
{
    stop();
    // The port and the global lines stay as start() set them, so start() has to come first.
    m_config = config(aListenerLines);
    return launch();
}

Subscriber::~Subscriber()
{
    stop();
}

bool Subscriber::start(int aPort, const QStringList& aExtraArgs)
{
    // -v puts the topic before the payload, which payloads() relies on. The topic # matches
    // everything except topics that begin with $.
    m_process.start(QStringLiteral("mosquitto_sub"),
                    QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("-p"), QString::number(aPort), QStringLiteral("-v"),
                                QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-c"),
                                QStringLiteral("-i"), QStringLiteral("thermowisp-test-sub"),
                                QStringLiteral("-t"), QStringLiteral("#")} +
                        aExtraArgs);
    if (!m_process.waitForStarted(5000))
        return false;
    // Give it a moment to subscribe before anything is published.
    QTest::qWait(300);
    return m_process.state() == QProcess::Running;
}

void Subscriber::stop()
{
    // Collects the output even of a process that has ended by itself; the second call below takes
    // what came while it was ending. m_lines is not cleared, so it goes on over a stop and a new
    // start.
    lines();
    if (m_process.state() == QProcess::NotRunning)
        return;
    endProcess(m_process, 3000, 1000);
    lines();
}

QStringList Subscriber::lines()
{
    // A read can end in mid-line. From "a/b 1\na/b 2" the first line is taken and "a/b 2" waits in
    // m_partial for its line feed. Decoding whole lines also keeps a UTF-8 character split between
    // two reads intact.
    m_partial += m_process.readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
    return m_lines;
}

QStringList Subscriber::payloads(const QString& aTopic)
{
    QStringList found;
    // With the space, "tw/a" does not match a line of "tw/ab". A line that is just the topic
    // counts as an empty payload.
    const QString prefix = aTopic + QLatin1Char(' ');
    for (const QString& line : lines()) {
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
        else if (line == aTopic)
            found << QString();
    }
    return found;
}

bool Subscriber::waitFor(const QString& aTopic, int aCount, int aTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < aTimeoutMs) {
        // aCount is the total since the first start, not the number still to come: with two
        // payloads already received, 3 waits for one more.
        if (payloads(aTopic).size() >= aCount)
            return true;
        QTest::qWait(50);
    }
    return payloads(aTopic).size() >= aCount;
}
