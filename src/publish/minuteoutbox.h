#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <deque>

// Minute messages on their way to the broker, oldest first, kept until the broker confirmed
// them (QoS 1) so that a collector misses no stored minute while the broker cannot be reached.
// Each keeps the topic it was queued for: a later sensor or prefix does not change whose minute
// it is. Bounded: a day of minutes.
class MinuteOutbox
{
public:
    static constexpr int kDefaultLimit = 24 * 60;

    struct Message
    {
        qint64 timestamp = 0;
        QString sensor; // the publishing id whose minute it is
        QString topic;
        QByteArray payload;
        int messageId = -1; // -1: not handed to the connection yet
    };

    explicit MinuteOutbox(int aLimit = kDefaultLimit) : m_limit(aLimit) {}

    // Returns whether the oldest message had to go to make room.
    bool add(qint64 aTimestamp, const QString& aSensor, const QString& aTopic,
             const QByteArray& aPayload);
    // Minutes owed from before (an earlier run's), oldest first: they go ahead of every message
    // here, as far as the bound leaves room.
    void addOwed(const QVector<Message>& aMessages);
    // The messages not handed to the connection, oldest first, as indexes.
    QVector<int> unsent() const;
    const Message& at(int aIndex) const { return m_messages.at(std::size_t(aIndex)); }
    void sent(int aIndex, int aMessageId);
    // The broker confirmed aMessageId; the sensor whose minute it was, or empty.
    QString confirmed(int aMessageId);
    // The messages of aSensor, oldest first, taken out: another connection sends them.
    QVector<Message> take(const QString& aSensor);
    // The oldest minute of aSensor still here, or -1.
    qint64 oldestOf(const QString& aSensor) const;
    // Another client took over (every connect is made by a fresh one): what was handed to the
    // old one unconfirmed goes again.
    void clientReplaced();
    int size() const { return int(m_messages.size()); }

private:
    std::deque<Message> m_messages;
    int m_limit;
};
