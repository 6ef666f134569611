// The queue of minutes kept while the database is locked: its bound, the minutes it reports as
// dropped, and the cut-off of a deletion, driven by scripted operations.
#include "statistic/minutequeue.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// One operation: push the three rows of the minute ending at `value`, pop one row, cut at
// `value`, or clear.
struct Op
{
    enum Kind
    {
        PushMinute,
        Pop,
        CutAt,
        Clear
    } kind;
    qint64 value = 0;
};
using Ops = QVector<Op>;

Op push(qint64 aMinute)
{
    return Op{Op::PushMinute, aMinute};
}
Op pop()
{
    return Op{Op::Pop, 0};
}
Op cutAt(qint64 aCutoff)
{
    return Op{Op::CutAt, aCutoff};
}
Op clearAll()
{
    return Op{Op::Clear, 0};
}

const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};

} // namespace

Q_DECLARE_METATYPE(Ops)

class TestMinuteQueue : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
    void rowsKeepTheirValues();
};

void TestMinuteQueue::operations_data()
{
    QTest::addColumn<int>("rowLimit");
    QTest::addColumn<Ops>("ops");
    QTest::addColumn<QVector<qint64>>("rows"); // timestamps of the rows left, in order
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("dropped");         // minutes dropped since the queue last drained
    QTest::addColumn<int>("droppedByLastOp"); // what the last push said it dropped

    QTest::newRow("empty") << 6 << Ops{} << QVector<qint64>{} << 0 << 0 << 0;
    QTest::newRow("within the bound") << 6 << Ops{push(60), push(120)}
                                      << QVector<qint64>{60, 60, 60, 120, 120, 120} << 2 << 0 << 0;
    QTest::newRow("one minute over the bound drops the oldest")
        << 6 << Ops{push(60), push(120), push(180)} << QVector<qint64>{120, 120, 120, 180, 180, 180}
        << 2 << 1 << 1;
    QTest::newRow("drops add up while the lock lasts")
        << 6 << Ops{push(60), push(120), push(180), push(240)}
        << QVector<qint64>{180, 180, 180, 240, 240, 240} << 2 << 2 << 1;
    // A bound that is not a whole number of minutes cuts into one: it counts as dropped once.
    QTest::newRow("a minute cut in part counts once")
        << 4 << Ops{push(60), push(120)} << QVector<qint64>{60, 120, 120, 120} << 2 << 1 << 1;
    QTest::newRow("the count starts again once drained")
        << 3 << Ops{push(60), push(120), pop(), pop(), pop(), push(180)}
        << QVector<qint64>{180, 180, 180} << 1 << 0 << 0;
    QTest::newRow("a pop that does not drain keeps the count")
        << 3 << Ops{push(60), push(120), pop()} << QVector<qint64>{120, 120} << 1 << 1 << 1;
    QTest::newRow("cut-off takes rows at and before it")
        << 12 << Ops{push(60), push(120), push(180), cutAt(120)} << QVector<qint64>{180, 180, 180}
        << 1 << 0 << 0;
    QTest::newRow("cut-off before every row takes none")
        << 12 << Ops{push(60), push(120), cutAt(59)} << QVector<qint64>{60, 60, 60, 120, 120, 120}
        << 2 << 0 << 0;
    QTest::newRow("cut-off that empties resets the count")
        << 3 << Ops{push(60), push(120), cutAt(120)} << QVector<qint64>{} << 0 << 0 << 1;
    QTest::newRow("clear empties")
        << 6 << Ops{push(60), push(120), push(180), clearAll()} << QVector<qint64>{} << 0 << 0 << 1;
    QTest::newRow("pop on an empty queue is harmless")
        << 6 << Ops{pop(), push(60)} << QVector<qint64>{60, 60, 60} << 1 << 0 << 0;
}

void TestMinuteQueue::operations()
{
    QFETCH(int, rowLimit);
    QFETCH(Ops, ops);
    QFETCH(QVector<qint64>, rows);
    QFETCH(int, minutes);
    QFETCH(int, dropped);
    QFETCH(int, droppedByLastOp);

    MinuteQueue queue(rowLimit);
    int lastDrop = 0;
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::PushMinute:
            lastDrop = 0;
            for (const char* table : kTables)
                lastDrop += queue.push(MinuteQueue::Row{table, op.value, 1.0, 0.5, 1.5});
            break;
        case Op::Pop:
            queue.popFront();
            break;
        case Op::CutAt:
            queue.removeUpTo(op.value);
            break;
        case Op::Clear:
            queue.clear();
            break;
        }
    }
    QVector<qint64> left;
    for (const MinuteQueue::Row& row : queue.rows())
        left << row.timestamp;
    QCOMPARE(left, rows);
    QCOMPARE(queue.rowCount(), rows.size());
    QCOMPARE(queue.minuteCount(), minutes);
    QCOMPARE(queue.droppedMinutes(), dropped);
    QCOMPARE(lastDrop, droppedByLastOp);
    QCOMPARE(queue.isEmpty(), rows.isEmpty());
    QCOMPARE(queue.wantsRetry(), !rows.isEmpty());
}

// What goes in comes out unchanged and in order, table by table.
void TestMinuteQueue::rowsKeepTheirValues()
{
    MinuteQueue queue;
    queue.push(MinuteQueue::Row{kTables[0], 60, 21.5, -3.25, 1e9});
    queue.push(MinuteQueue::Row{kTables[1], 60, std::numeric_limits<double>::quiet_NaN(), 0, 0});
    QCOMPARE(queue.rows().front().table, kTables[0]);
    QCOMPARE(queue.rows().front().average, 21.5);
    QCOMPARE(queue.rows().front().minimum, -3.25);
    QCOMPARE(queue.rows().front().maximum, 1e9);
    QVERIFY(std::isnan(queue.rows().back().average));
    QCOMPARE(queue.rows().back().table, kTables[1]);
}

QTEST_APPLESS_MAIN(TestMinuteQueue)
#include "tst_minutequeue.moc"
