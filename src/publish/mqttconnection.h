#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>
#include <vector>

// The broker's address and the client's identity, as one connection uses them.
struct MqttSettings
{
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty: the system's certificate authorities
    QString username;
    QString password;
    QString clientId;
    QString willTopic; // the connection's last will: payload, retained, QoS 1
    QByteArray willPayload;
};

// One MQTT client connection on a thread of its own: the name look-up, connecting and
// reconnecting with back-off (1 s up to a minute) never hold the window's thread, and each of
// them returns soon after Stop. Every try is made with a fresh client. What happens on the
// connection comes back as signals on the owner's thread, from the current connection only;
// publishing is safe from it.
class MqttConnection : public QObject
{
    Q_OBJECT

public:
    explicit MqttConnection(QObject* aParent = nullptr);
    ~MqttConnection() override;

    void start(const MqttSettings& aSettings);
    // Disconnects cleanly after what was queued (the will is not sent); the thread is joined
    // once it has ended, at the latest when this object goes.
    void stop();
    bool isRunning() const;
    // Stopped connections whose threads have not been joined yet.
    int stoppedThreads() const;

    // The message id, or -1 when it could not be queued (not connected).
    int publish(const QString& aTopic, const QByteArray& aPayload, int aQos, bool aRetain);
    bool subscribe(const QString& aTopic);

signals:
    // Each time by a fresh client: what was handed to the one before and not confirmed is lost
    // with it, and subscriptions are made anew.
    void connected();
    // The broker refused the connection, or the connection broke; the reason in plain words.
    void problem(QString aReason);
    // The connection could not be set up as asked (a CA file that cannot be read, a topic the
    // library refuses): nothing went out, and it is not tried again.
    void failed(QString aReason);
    void published(int aMessageId);
    void received(QString aTopic, QByteArray aPayload);

private:
    struct Context;
    struct Worker
    {
        std::shared_ptr<Context> context;
        std::thread thread;
    };

    quint64 currentSerial() const { return m_serial; }
    void joinFinished();

    std::shared_ptr<Context> m_context;
    std::thread m_current;
    quint64 m_serial = 0; // identifies the current connection's events
    std::vector<Worker> m_stopped;
};
