#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A real mosquitto broker on a loopback port the test picks, with a configuration of the test's
// own, and a real subscriber (mosquitto_sub) that records what arrives.
class BrokerFixture
{
public:
    BrokerFixture();
    ~BrokerFixture();
    BrokerFixture(const BrokerFixture&) = delete;
    BrokerFixture& operator=(const BrokerFixture&) = delete;

    // aListenerLines: more lines for the listener (TLS files, ...); aGlobalLines: anything else
    // (password_file, allow_anonymous).
    bool start(const QByteArray& aListenerLines = QByteArray(),
               const QByteArray& aGlobalLines = "allow_anonymous true\n");
    // Stops it (SIGTERM: sessions are saved) and starts it again on the same port.
    void stop();
    bool restart();
    // The same, the listener set up anew: plain text instead of TLS, another certificate.
    bool restart(const QByteArray& aListenerLines);
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString error() const { return m_error; }
    // What the broker has logged so far (connections, refusals).
    QString log();
    // Waits for aText in the log without handling the caller's events.
    bool waitForLog(const QString& aText, int aTimeoutMs = 10000);

private:
    bool launch();
    QByteArray config(const QByteArray& aListenerLines) const;

    QTemporaryDir m_dir;
    QProcess m_broker;
    QByteArray m_globalLines;
    QByteArray m_config;
    int m_port = 0;
    QString m_error;
    QString m_log;
};

class Subscriber
{
public:
    ~Subscriber();
    // A persistent session (fixed id, QoS 1), so that it gets what arrived while it was away.
    bool start(int aPort, const QStringList& aExtraArgs = QStringList());
    void stop();
    // "topic payload" lines received so far.
    QStringList lines();
    // Payloads of aTopic so far, in order.
    QStringList payloads(const QString& aTopic);
    bool waitFor(const QString& aTopic, int aCount, int aTimeoutMs = 10000);

private:
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

// A free loopback port, as far as can be known before the broker binds it.
int freePort();

class CPublisher;
// True once aPublisher is connected to its broker, false after aTimeoutMs.
bool waitConnected(CPublisher& aPublisher, int aTimeoutMs = 10000);
