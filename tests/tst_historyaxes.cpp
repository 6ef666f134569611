// Where the history chart's ticks fall: time ticks on whole local hours and midnights across
// clock changes (also a half-hour change), labels never twice, more ticks on a larger plot;
// value ticks on nice numbers from the data and the plot's height alone.
#include "history/historyaxes.h"
#include "zoneguard.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

#include <ctime>

namespace {

// The trailing Z in the texts makes Qt::ISODate read them as UTC, so a row's instants stay the
// same whatever zone is in force while the data function runs.
qint64 utcMs(const char* aIso)
{
    return QDateTime::fromString(QString::fromLatin1(aIso), Qt::ISODate).toMSecsSinceEpoch();
}

} // namespace

class TestHistoryAxes : public QObject
{
    Q_OBJECT

private slots:
    // The expected labels are English with the day before the month, such as "12 Oct". A QLocale
    // made without arguments takes this default, not the machine's language.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    void timeTicks_data();
    void timeTicks();
    void moreTicksOnLargerPlot_data();
    void moreTicksOnLargerPlot();
    void valueTicks_data();
    void valueTicks();
    void dateSpan();
};

void TestHistoryAxes::timeTicks_data()
{
    // Each row runs in its own zone, while from and to are UTC instants in milliseconds. The first
    // row starts at 12:00Z, which is 14:00 in Berlin, so its first midnight is that of Fri 23.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<QStringList>("labels");

    // A week over the autumn change: every day tick at midnight, each date once.
    QTest::newRow("Berlin week, clock set back")
        << QByteArray("Europe/Berlin") << utcMs("2026-10-22T12:00:00Z")
        << utcMs("2026-10-29T12:00:00Z") << 600.0
        << QStringList{"Fri 23", "Sat 24", "Sun 25", "Mon 26", "Tue 27", "Wed 28", "Thu 29"};
    // The range is 22:00 to 21:00 local time. Midnight is 22:00Z and 06:00 is 05:00Z, so the first
    // two ticks lie seven hours apart and the later ones six. Adding a fixed six hours to midnight
    // would give 05:00.
    QTest::newRow("Berlin day, clock set back")
        << QByteArray("Europe/Berlin") << utcMs("2026-10-24T20:00:00Z")
        << utcMs("2026-10-25T20:00:00Z") << 600.0
        << QStringList{"Sun 25", "06:00", "12:00", "18:00"};
    // The skipped hour 02:00 gets no tick; the day of 23 hours ends on the next midnight.
    QTest::newRow("Berlin day, clock set forward")
        << QByteArray("Europe/Berlin") << utcMs("2026-03-28T23:00:00Z")
        << utcMs("2026-03-29T22:00:00Z") << 1200.0
        << QStringList{"Sun 29", "04:00", "06:00", "08:00", "10:00", "12:00",
                       "14:00",  "16:00", "18:00", "20:00", "22:00", "Mon 30"};
    // Weekly ticks fall on Mondays. From 19 to 26 October is seven days and one hour, yet both
    // ticks have to be at local midnight.
    QTest::newRow("Berlin month, clock set back")
        << QByteArray("Europe/Berlin") << utcMs("2026-10-10T12:00:00Z")
        << utcMs("2026-11-09T12:00:00Z") << 600.0
        << QStringList{"12 Oct", "19 Oct", "26 Oct", "2 Nov", "9 Nov"};
    // Half an hour back at 02:00: 01:30 to 02:00 comes twice, the hours stay whole.
    QTest::newRow("Lord Howe, half hour back")
        << QByteArray("Australia/Lord_Howe") << utcMs("2026-04-04T12:00:00Z")
        << utcMs("2026-04-04T18:00:00Z") << 600.0
        << QStringList{"23:00", "Sun 5", "01:00", "02:00", "03:00", "04:00"};
    // Half an hour forward at 02:00: 02:00 does not exist.
    QTest::newRow("Lord Howe, half hour forward")
        << QByteArray("Australia/Lord_Howe") << utcMs("2026-10-03T12:30:00Z")
        << utcMs("2026-10-03T18:00:00Z") << 600.0
        << QStringList{"23:00", "Sun 4", "01:00", "03:00", "04:00", "05:00"};
    // The day from Sun 4 to Mon 5 lasts 23.5 hours, so a fixed step of 24 hours would put the
    // ticks from Mon 5 on at 00:30.
    QTest::newRow("Lord Howe week, half hour forward")
        << QByteArray("Australia/Lord_Howe") << utcMs("2026-09-30T06:00:00Z")
        << utcMs("2026-10-07T06:00:00Z") << 600.0
        << QStringList{"Thu 1", "Fri 2", "Sat 3", "Sun 4", "Mon 5", "Tue 6", "Wed 7"};
    // Both ends of the range are whole minutes and both get a tick, so seven minutes give eight
    // labels.
    QTest::newRow("minutes of one night")
        << QByteArray("Europe/Berlin") << utcMs("2026-01-14T01:02:00Z")
        << utcMs("2026-01-14T01:09:00Z") << 600.0
        << QStringList{"02:02", "02:03", "02:04", "02:05", "02:06", "02:07", "02:08", "02:09"};
}

void TestHistoryAxes::timeTicks()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(double, pixels);
    QFETCH(QStringList, labels);
    // The expected local hours hold only in this zone. The guard has to stand before timeTicks()
    // is called and last through the loop, which converts the ticks back to local time.
    const ZoneGuard guard(zone);

    const HistoryAxes::TimeTicks ticks = HistoryAxes::timeTicks(from, to, pixels);
    QCOMPARE(ticks.labels, labels);
    // The loop reads labels.at(i) for each tick, so the two lists have to be equally long before
    // it starts.
    QCOMPARE(ticks.at.size(), labels.size());
    // Steps of a week count as days too. The distance between ticks is not compared with stepMs,
    // because a midnight can follow the last one after 23 or 25 hours.
    const bool days = ticks.stepMs >= 24 * 3600 * 1000LL;
    for (int i = 0; i < ticks.at.size(); ++i) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ticks.at.at(i));
        QVERIFY2(ticks.at.at(i) >= from && ticks.at.at(i) <= to, qPrintable(labels.at(i)));
        QCOMPARE(local.time().second(), 0);
        // Steps shorter than an hour, as in the row of single minutes, may fall on any whole
        // minute.
        if (ticks.stepMs >= 3600 * 1000LL)
            QCOMPARE(local.time().minute(), 0);
        if (days)
            QCOMPARE(local.time(), QTime(0, 0));
        if (i > 0)
            QVERIFY(ticks.at.at(i) > ticks.at.at(i - 1));
    }
}

void TestHistoryAxes::moreTicksOnLargerPlot_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::newRow("a day") << qint64(86400000);
    QTest::newRow("a week") << qint64(7 * 86400000LL);
    // 365 days are 31,536,000,000 ms, more than a 32-bit int holds, so the product is formed in 64
    // bits.
    QTest::newRow("a year") << qint64(365 * 86400000LL);
}

void TestHistoryAxes::moreTicksOnLargerPlot()
{
    QFETCH(qint64, spanMs);
    const ZoneGuard guard("Europe/Berlin");
    // 10:17Z is 12:17 in Berlin, so neither end of the range lies on a whole hour or a midnight.
    const qint64 to = utcMs("2026-06-01T10:17:00Z");
    const auto small = HistoryAxes::timeTicks(to - spanMs, to, 540);
    const auto large = HistoryAxes::timeTicks(to - spanMs, to, 1800);
    QVERIFY2(large.at.size() > small.at.size(),
             qPrintable(QStringLiteral("%1 vs %2").arg(large.at.size()).arg(small.at.size())));
    QVERIFY(small.at.size() >= 3);
    // n ticks have n - 1 gaps between them. If each gap leaves room for one label, at most 540 /
    // kTimeLabelPixels + 1 ticks fit.
    QVERIFY(double(small.at.size()) <= 540 / HistoryAxes::kTimeLabelPixels + 1);
    const auto valuesSmall = HistoryAxes::valueTicks(1003, 1023, 300);
    const auto valuesLarge = HistoryAxes::valueTicks(1003, 1023, 900);
    QVERIFY(valuesLarge.count > valuesSmall.count);
}

void TestHistoryAxes::valueTicks_data()
{
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    // The count includes the ticks at min and max, so the step follows from it: 1000 to 1025 with
    // 6 ticks is a step of 5.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("decimals");

    QTest::newRow("pressure") << 1003.0 << 1023.0 << 330.0 << 1000.0 << 1025.0 << 6 << 0;
    QTest::newRow("temperature") << 16.3 << 25.8 << 330.0 << 16.0 << 26.0 << 6 << 0;
    // Without any spread in the data the axis still needs a height: 0.06 to either side of 40, in
    // steps of 0.02 and so with two decimals.
    QTest::newRow("flat line") << 40.0 << 40.0 << 330.0 << 39.94 << 40.06 << 7 << 2;
    QTest::newRow("below zero") << -5.2 << 3.1 << 600.0 << -6.0 << 4.0 << 11 << 0;
    // The data are those of the temperature row. On 100 pixels instead of 330 the step grows from
    // 2 to 5, which widens the axis to 15 to 30.
    QTest::newRow("small plot, four ticks") << 16.3 << 25.8 << 100.0 << 15.0 << 30.0 << 4 << 0;
    // With a step of 0.2 the nearest tick below 21.41 is 21.4, but the axis starts at 21.2: a
    // distance of 0.01 is too little, while the 0.03 between 22.37 and 22.4 is enough.
    QTest::newRow("tenths") << 21.41 << 22.37 << 330.0 << 21.2 << 22.4 << 7 << 1;
    // The axis of an answer in another unit: 1003 to 1023 hPa in inHg, 16.3 to 25.8 °C in °F.
    QTest::newRow("inHg") << 29.619 << 30.209 << 330.0 << 29.6 << 30.3 << 8 << 1;
    QTest::newRow("°F") << 61.34 << 78.44 << 330.0 << 60.0 << 80.0 << 5 << 0;
}

void TestHistoryAxes::valueTicks()
{
    QFETCH(double, lowest);
    QFETCH(double, highest);
    QFETCH(double, pixels);
    const HistoryAxes::ValueTicks ticks = HistoryAxes::valueTicks(lowest, highest, pixels);
    QTEST(ticks.count, "count");
    QTEST(ticks.decimals, "decimals");
    QFETCH(double, min);
    QFETCH(double, max);
    // Steps such as 0.1 have no exact binary form, so the ends are compared within a small
    // absolute tolerance.
    QVERIFY2(qAbs(ticks.min - min) < 1e-9, qPrintable(QString::number(ticks.min)));
    QVERIFY2(qAbs(ticks.max - max) < 1e-9, qPrintable(QString::number(ticks.max)));
    // Both comparisons are strict: the line may not touch the edge of the plot, not even a flat
    // one.
    QVERIFY(ticks.min < lowest && ticks.max > highest);
    // The data fill most of the height unless the line is flat.
    if (highest - lowest > 1)
        QVERIFY((highest - lowest) / (ticks.max - ticks.min) >= 0.6);
}

void TestHistoryAxes::dateSpan()
{
    const ZoneGuard guard("Europe/Berlin");
    // 22:30Z is already 00:30 on the 25th in Berlin, so both ends share one local date and it is
    // written once.
    QCOMPARE(HistoryAxes::dateSpan(utcMs("2026-10-24T22:30:00Z"), utcMs("2026-10-25T20:00:00Z")),
             QStringLiteral("25 Oct 2026"));
    // An hour earlier it is 23:30 on the 24th, so both dates appear.
    QCOMPARE(HistoryAxes::dateSpan(utcMs("2026-10-24T21:30:00Z"), utcMs("2026-10-25T20:00:00Z")),
             QStringLiteral("24 Oct 2026 – 25 Oct 2026"));
}

QTEST_GUILESS_MAIN(TestHistoryAxes)
#include "tst_historyaxes.moc"
