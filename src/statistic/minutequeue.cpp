/*
 * Holds waiting rows in a deque bounded by rows, while losses are counted in minutes. The loss
 * count lasts until a removal other than dropFront() leaves the queue empty.
 */
#include "statistic/minutequeue.h"

#include <algorithm>

// At least 1, as with 0 push() would drop from an empty queue.
MinuteQueue::MinuteQueue(int aRowLimit) : m_rowLimit(std::max(1, aRowLimit)) {}

void MinuteQueue::setRowLimit(int aRows)
{
    m_rowLimit = std::max(1, aRows);
}

int MinuteQueue::push(const Row& aRow)
{
    const int droppedBefore = m_droppedMinutes;
    // A loop, because a lowered limit trims nothing until the next push.
    while (int(m_rows.size()) >= m_rowLimit)
        dropFront();
    m_rows.push_back(aRow);
    return m_droppedMinutes - droppedBefore;
}

int MinuteQueue::minuteCount() const
{
    // The rows of one minute follow one another.
    int minutes = 0;
    qint64 previous = 0;
    for (const Row& row : m_rows) {
        if (minutes == 0 || row.timestamp != previous)
            ++minutes;
        previous = row.timestamp;
    }
    return minutes;
}

void MinuteQueue::popFront()
{
    if (m_rows.empty())
        return;
    m_rows.pop_front();
    if (m_rows.empty())
        drained();
}

void MinuteQueue::removeUpTo(qint64 aCutoff)
{
    // Searches the whole queue, since timestamps need not ascend after the clock is set back.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                [aCutoff](const Row& aRow) { return aRow.timestamp <= aCutoff; }),
                 m_rows.end());
    if (m_rows.empty())
        drained();
}

void MinuteQueue::clear()
{
    m_rows.clear();
    drained();
}

// A minute counts once, even when only some of its rows go.
void MinuteQueue::dropFront()
{
    const qint64 timestamp = m_rows.front().timestamp;
    // With a full queue of three rows of one minute, the first push counts 1 and the next two 0.
    if (m_droppedMinutes == 0 || timestamp != m_lastDroppedTimestamp)
        ++m_droppedMinutes;
    m_lastDroppedTimestamp = timestamp;
    m_rows.pop_front();
}

void MinuteQueue::drained()
{
    m_droppedMinutes = 0;
    m_lastDroppedTimestamp = 0;
}
