/*
 * Queues minute messages and follows each through its messageId: -1 while unsent, the connection's
 * id after sent, and out of the queue after confirmed. clientReplaced sets the ids back, so that
 * unsent lists those messages again. Nothing is sent here: the caller publishes what unsent names
 * and reports back.
 */
#include "publish/minuteoutbox.h"

#include <algorithm>

bool MinuteOutbox::add(qint64 aTimestamp, const QString& aSensor, const QString& aTopic,
                       const QByteArray& aPayload)
{
    bool dropped = false;
    // With a limit of 0 the loop stops at the empty queue, and the new message is still added.
    while (int(m_messages.size()) >= m_limit && !m_messages.empty()) {
        m_messages.pop_front();
        dropped = true;
    }
    m_messages.push_back(Message{aTimestamp, aSensor, aTopic, aPayload, -1});
    return dropped;
}

void MinuteOutbox::addOwed(const QVector<Message>& aMessages)
{
    const int room = std::max(0, m_limit - int(m_messages.size()));
    // With a limit of 1440, 1400 messages here and 100 owed, room is 40 and first is 60: the
    // newest 40 go in, last one first, which keeps their order.
    const int first = std::max(0, int(aMessages.size()) - room);
    for (int i = int(aMessages.size()) - 1; i >= first; --i) {
        Message message = aMessages.at(i);
        message.messageId = -1;
        m_messages.push_front(message);
    }
}

qint64 MinuteOutbox::oldestOf(const QString& aSensor) const
{
    for (const Message& message : m_messages) {
        if (message.sensor == aSensor)
            return message.timestamp;
    }
    return -1;
}

QVector<MinuteOutbox::Message> MinuteOutbox::take(const QString& aSensor)
{
    QVector<Message> taken;
    for (const Message& message : m_messages) {
        if (message.sensor == aSensor)
            taken.append(message);
    }
    m_messages.erase(
        std::remove_if(m_messages.begin(), m_messages.end(),
                       [&aSensor](const Message& aMessage) { return aMessage.sensor == aSensor; }),
        m_messages.end());
    return taken;
}

QVector<int> MinuteOutbox::unsent() const
{
    // These are positions, which shift when messages leave or join at the front; use them before
    // the queue changes.
    QVector<int> indexes;
    for (std::size_t i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].messageId < 0)
            indexes.append(int(i));
    }
    return indexes;
}

void MinuteOutbox::sent(int aIndex, int aMessageId)
{
    m_messages[std::size_t(aIndex)].messageId = aMessageId;
}

// Pass only ids given to sent, as -1 would match every unsent message. An unknown id removes
// nothing.
QString MinuteOutbox::confirmed(int aMessageId)
{
    QString sensor;
    for (const Message& message : m_messages) {
        if (message.messageId == aMessageId)
            sensor = message.sensor;
    }
    m_messages.erase(std::remove_if(m_messages.begin(), m_messages.end(),
                                    [aMessageId](const Message& aMessage) {
                                        return aMessage.messageId == aMessageId;
                                    }),
                     m_messages.end());
    return sensor;
}

void MinuteOutbox::clientReplaced()
{
    for (Message& message : m_messages)
        message.messageId = -1;
}
