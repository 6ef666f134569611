#pragma once

#include <QTcpServer>
#include <QVector>

class QTcpSocket;

// A TCP relay between a client and the broker, on a loopback port of its own, that can hold
// back the broker's replies (the client then never hears its messages confirmed) and cut every
// connection, as a network that breaks mid-way does.
class ReplyHoldingProxy : public QObject
{
public:
    explicit ReplyHoldingProxy(int aBrokerPort);
    ~ReplyHoldingProxy() override;

    int port() const { return m_server.serverPort(); }
    // While on, what the broker sends is dropped.
    void holdReplies(bool aHold) { m_holding = aHold; }
    // Aborts every relayed connection; new ones are relayed as before.
    void cut();

private:
    struct Pair
    {
        QTcpSocket* client;
        QTcpSocket* broker;
    };

    void relay();

    QTcpServer m_server;
    int m_brokerPort;
    bool m_holding = false;
    QVector<Pair> m_pairs;
};
