#pragma once

#include <QtGlobal>

#include <deque>

// Finished minutes whose rows have not reached the database yet (another program held its
// lock), oldest first. It is bounded: while the lock lasts too long the oldest rows go, and it
// counts the minutes lost that way until it drains. It also says when to try writing again
// between minute closes and how long such a try may wait for the lock.
class MinuteQueue
{
public:
    // One finished minute of one table.
    struct Row
    {
        const char* table = nullptr;
        qint64 timestamp = 0;
        double average = 0;
        double minimum = 0;
        double maximum = 0;
    };

    // One day of minutes of the three tables.
    static constexpr int kDefaultRowLimit = 3 * 24 * 60;
    // Between minute closes a try comes this often, and waits this long at most: the window
    // must not freeze noticeably for a write nobody asked for.
    static constexpr int kRetryIntervalMs = 15000;
    static constexpr int kRetryBusyTimeoutMs = 100;

    explicit MinuteQueue(int aRowLimit = kDefaultRowLimit);

    void setRowLimit(int aRows);

    // Adds aRow at the back. Returns how many minutes had to go to keep the bound.
    int push(const Row& aRow);

    bool isEmpty() const { return m_rows.empty(); }
    int rowCount() const { return int(m_rows.size()); }
    // Distinct minutes waiting.
    int minuteCount() const;
    const std::deque<Row>& rows() const { return m_rows; }

    // The front row reached the database or was given up.
    void popFront();
    // Takes out every row stamped at or before aCutoff, as a deletion does in the tables.
    void removeUpTo(qint64 aCutoff);
    void clear();

    // Minutes dropped to keep the bound since the queue last drained.
    int droppedMinutes() const { return m_droppedMinutes; }

    // Whether waiting rows should be tried again between minute closes.
    bool wantsRetry() const { return !m_rows.empty(); }

private:
    void dropFront();
    void drained();

    std::deque<Row> m_rows;
    int m_rowLimit;
    int m_droppedMinutes = 0;
    qint64 m_lastDroppedTimestamp = 0;
};
