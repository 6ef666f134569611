/*
 * Relays TCP between clients and a broker by pairing each accepted client with a socket of its own
 * to the broker. Signals copy the bytes both ways, so a running event loop is needed. Holding
 * affects just the direction from broker to client.
 */
#include "replyholdingproxy.h"

#include <QTcpSocket>

ReplyHoldingProxy::ReplyHoldingProxy(int aBrokerPort) : m_brokerPort(aBrokerPort)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ReplyHoldingProxy::relay);
}

ReplyHoldingProxy::~ReplyHoldingProxy()
{
    cut();
}

void ReplyHoldingProxy::relay()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        auto* broker = new QTcpSocket(this);
        client->setParent(this);
        broker->connectToHost(QHostAddress::LocalHost, quint16(m_brokerPort));
        // Written once the broker's side is up; the socket buffers until then.
        connect(client, &QTcpSocket::readyRead, broker,
                [client, broker] { broker->write(client->readAll()); });
        connect(broker, &QTcpSocket::readyRead, client, [this, client, broker] {
            // Read even while holding, so that the bytes are discarded and do not turn up later.
            const QByteArray data = broker->readAll();
            if (!m_holding)
                client->write(data);
        });
        connect(client, &QTcpSocket::disconnected, broker, &QTcpSocket::disconnectFromHost);
        connect(broker, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        m_pairs.append(Pair{client, broker});
    }
}

void ReplyHoldingProxy::cut()
{
    for (const Pair& pair : qAsConst(m_pairs)) {
        // Pairs whose connection has already ended are still listed, and their sockets still
        // exist, since they are deleted nowhere else while the proxy lives.
        pair.client->abort();
        pair.broker->abort();
        pair.client->deleteLater();
        pair.broker->deleteLater();
    }
    m_pairs.clear();
}
