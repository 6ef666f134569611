#include "publish/minuteoutbox.h"

#include <algorithm>

bool MinuteOutbox::add(qint64 aTimestamp, const QString& aTopic, const QByteArray& aPayload)
{
    bool dropped = false;
    while (int(m_messages.size()) >= m_limit && !m_messages.empty()) {
        m_messages.pop_front();
        dropped = true;
    }
    m_messages.push_back(Message{aTimestamp, aTopic, aPayload, -1});
    return dropped;
}

QVector<int> MinuteOutbox::unsent() const
{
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

void MinuteOutbox::confirmed(int aMessageId)
{
    m_messages.erase(std::remove_if(m_messages.begin(), m_messages.end(),
                                    [aMessageId](const Message& aMessage) {
                                        return aMessage.messageId == aMessageId;
                                    }),
                     m_messages.end());
}

void MinuteOutbox::clientReplaced()
{
    for (Message& message : m_messages)
        message.messageId = -1;
}
