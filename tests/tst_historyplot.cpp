// The history answer as the page's chart takes it: buckets cut into runs at the gaps, each run
// drawn as its own line and band at the middles of its buckets, the chart's mapping of time
// and value to the item, and the store's failures answered with an empty plot.
#include "common/appdirectory.h"
#include "history/chistorychart.h"
#include "history/historyplot.h"
#include "history/historyquery.h"
#include "statistic/cstatistic.h"

#include "spytexts.h"

#include <QtTest>

#include <memory>

namespace {

// In seconds, and a multiple of 300, so the five-minute buckets start on whole multiples of their
// length.
constexpr qint64 T0 = 1700000100;

// Buckets of five minutes from T0 at the given indexes, with values derived from the index.
HistoryQuery::Result result(const QVector<int>& aIndexes)
{
    // Only the range and the buckets are filled here. Tests that look at the mean, the extremes or
    // the minute counts set those themselves.
    HistoryQuery::Result result;
    result.from = T0;
    result.to = T0 + 3600;
    result.bucketSeconds = 300;
    for (int index : aIndexes) {
        HistoryQuery::Bucket bucket;
        // An index left out makes a gap: after index 1 a bucket ends at T0 + 600, and index 3
        // starts at T0 + 900.
        bucket.start = T0 + 300 * index;
        bucket.end = bucket.start + 300;
        bucket.average = index;
        // The band reaches 0.5 below the average but only 0.25 above it, so a chart that swapped
        // the two edges would fail the comparison.
        bucket.minimum = index - 0.5;
        bucket.maximum = index + 0.25;
        bucket.minutes = 5;
        result.buckets.append(bucket);
    }
    return result;
}

QPointF middle(int aIndex, double aValue)
{
    // Start and end are added in whole seconds, and times 500 halves the sum and turns it into
    // milliseconds. For index 1 that is (2 * T0 + 900) * 500, the same as (T0 + 450) * 1000.
    return QPointF(double(2 * T0 + 600 * aIndex + 300) * 500, aValue);
}

QVariantList points(const QVector<QPointF>& aPoints)
{
    // The chart hands its points out as a QVariantList, so the expected ones are wrapped the same
    // way for QCOMPARE.
    QVariantList list;
    for (const QPointF& point : aPoints)
        list << point;
    return list;
}

} // namespace

class TestHistoryPlot : public QObject
{
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void chartDrawsEachRun();
    void chartForgetsAnswerGone();
    void chartMapsTimeAndValue_data();
    void chartMapsTimeAndValue();
    void figuresAndPointsOfTheAnswer();
    void storeFailureGivesEmptyPlot();
    void answerInUnits_data();
    void answerInUnits();
};

void TestHistoryPlot::runs_data()
{
    QTest::addColumn<QVector<int>>("indexes");
    QTest::addColumn<QVector<int>>("lengths");

    QTest::newRow("no buckets") << QVector<int>{} << QVector<int>{};
    QTest::newRow("one bucket") << QVector<int>{4} << QVector<int>{1};
    QTest::newRow("no gap") << QVector<int>{0, 1, 2, 3} << QVector<int>{4};
    // Index 2 is missing, so 0 and 1 form the first run and 3, 4 and 5 the second.
    QTest::newRow("gap of one bucket") << QVector<int>{0, 1, 3, 4, 5} << QVector<int>{2, 3};
    QTest::newRow("single buckets between gaps")
        << QVector<int>{0, 2, 4, 5, 9} << QVector<int>{1, 1, 2, 1};
}

void TestHistoryPlot::runs()
{
    QFETCH(QVector<int>, indexes);
    QFETCH(QVector<int>, lengths);

    const HistoryPlot plot(result(indexes));
    QCOMPARE(plot.pointCount(), indexes.size());
    QCOMPARE(plot.runCount(), lengths.size());
    QVector<int> found;
    for (int run = 0; run < plot.runCount(); ++run)
        found << plot.runLength(run);
    QCOMPARE(found, lengths);
    // A run index outside the range gives length 0. With no buckets runCount() is 0, so the next
    // check asks for run 0 of an empty plot.
    QCOMPARE(plot.runLength(-1), 0);
    QCOMPARE(plot.runLength(plot.runCount()), 0);
}

void TestHistoryPlot::chartDrawsEachRun()
{
    HistoryPlot plot(result({0, 1, 2, 5}));
    CHistoryChart chart;
    // The spy has to exist before setPlot(), or the first change would go uncounted.
    QSignalSpy revisions(&chart, &CHistoryChart::revisionChanged);
    chart.setPlot(&plot);
    QCOMPARE(revisions.count(), 1);
    QCOMPARE(chart.runCount(), 2);
    QCOMPARE(chart.linePoints(0), points({middle(0, 0), middle(1, 1), middle(2, 2)}));
    // True asks for the upper edge of the band, the buckets' maximum, and false for the lower
    // edge, their minimum. Both use the same times as the line.
    QCOMPARE(chart.bandPoints(0, true),
             points({middle(0, 0.25), middle(1, 1.25), middle(2, 2.25)}));
    QCOMPARE(chart.bandPoints(0, false), points({middle(0, -0.5), middle(1, 0.5), middle(2, 1.5)}));
    // A run of one bucket after the gap.
    QCOMPARE(chart.linePoints(1), points({middle(5, 5)}));
    // An index past the last run, or below zero, gives an empty list.
    QCOMPARE(chart.linePoints(2), QVariantList());
    QCOMPARE(chart.linePoints(-1), QVariantList());

    // Another answer replaces the runs; the same answer again changes nothing.
    HistoryPlot other(result({3}));
    chart.setPlot(&other);
    QCOMPARE(chart.runCount(), 1);
    QCOMPARE(chart.linePoints(0), points({middle(3, 3)}));
    const int seen = revisions.count();
    // Setting the object the chart already has must not raise the revision again, so the count
    // stays as it was.
    chart.setPlot(&other);
    QCOMPARE(revisions.count(), seen);
}

// The chart keeps its own copy of the buckets: the page may drop the answer at any time.
void TestHistoryPlot::chartForgetsAnswerGone()
{
    CHistoryChart chart;
    auto plot = std::make_unique<HistoryPlot>(result({0, 1}));
    chart.setPlot(plot.get());
    // Destroying the answer sets the chart's plot() to null but leaves the runs it has already
    // taken over.
    plot.reset();
    QVERIFY(chart.plot() == nullptr);
    QCOMPARE(chart.runCount(), 1);
    QCOMPARE(chart.linePoints(0), points({middle(0, 0), middle(1, 1)}));
    QObject notAnAnswer;
    // An object that is not a HistoryPlot counts as no answer. Unlike the destruction above, this
    // call also empties the runs.
    chart.setPlot(&notAnAnswer);
    QCOMPARE(chart.runCount(), 0);
    QVERIFY(chart.plot() == nullptr);
}

void TestHistoryPlot::chartMapsTimeAndValue_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // 400 × 200 pixels over an hour from T0 and the values 10 to 30.
    QTest::newRow("start, bottom") << double(T0) << 10.0 << 0.0 << 200.0;
    QTest::newRow("end, top") << double(T0 + 3600) << 30.0 << 400.0 << 0.0;
    // T0 + 900 is a quarter of the hour, so x is 400 / 4 = 100. Pixels count down from the top, so
    // y is (30 - 25) / 20 * 200 = 50.
    QTest::newRow("middle") << double(T0 + 900) << 25.0 << 100.0 << 50.0;
    // Values outside the axes are not clamped: half an hour before the start gives -1800 / 3600 *
    // 400 = -200, and 0 lies 100 pixels below the bottom edge.
    QTest::newRow("outside") << double(T0 - 1800) << 0.0 << -200.0 << 300.0;
}

void TestHistoryPlot::chartMapsTimeAndValue()
{
    QFETCH(double, seconds);
    QFETCH(double, value);
    QFETCH(double, x);
    QFETCH(double, y);

    CHistoryChart chart;
    chart.setSize(QSizeF(400, 200));
    // Times go in as seconds here and in xOf(), whereas linePoints() gives milliseconds.
    chart.setTimeFrom(T0);
    chart.setTimeTo(T0 + 3600);
    chart.setValueMin(10);
    chart.setValueMax(30);
    QCOMPARE(chart.xOf(seconds), x);
    QCOMPARE(chart.yOf(value), y);
}

void TestHistoryPlot::figuresAndPointsOfTheAnswer()
{
    HistoryQuery::Result answer = result({0, 1, 4});
    answer.rangeMinutes = 60;
    answer.storedMinutes = 15;
    // The average of the buckets' averages 0, 1 and 4 would be 5 / 3. The differing 1.5 shows that
    // the plot passes the answer's own mean on and does not work it out from the buckets.
    answer.mean = 1.5;
    answer.lowest = -0.5;
    answer.lowestAt = T0 + 60;
    answer.highest = 4.25;
    answer.highestAt = T0 + 1500;
    const HistoryPlot plot(answer);
    const QVariantMap expected = HistoryQuery::toVariant(answer);
    // Each key of toVariant() has to be a property of the plot with the same name and value. A key
    // added there without such a property gives an invalid variant here and fails.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(plot.property(it.key().toLatin1()), it.value());
    QCOMPARE(plot.property("runCount").toInt(), 2);
    QCOMPARE(plot.property("pointCount").toInt(), 3);
}

void TestHistoryPlot::storeFailureGivesEmptyPlot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppDirectory::setOverride(dir.path());
    // The store is used without init(), so the request finds no database ready.
    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    // The caller owns the returned plot. The check below that it has no parent matters for this,
    // as a parent would delete it as well.
    const std::unique_ptr<QObject> plot(store.historyPlot("temperature_1min", T0, T0 + 3600, 540));
    QCOMPARE(texts(errors), QStringList({"CStatistic history error. Database not ready."}));
    QVERIFY(qobject_cast<HistoryPlot*>(plot.get()));
    QCOMPARE(plot->property("pointCount").toInt(), 0);
    QCOMPARE(plot->property("runCount").toInt(), 0);
    // The empty plot still carries the start of the range that was asked for.
    QCOMPARE(plot->property("from").toLongLong(), T0);
    QVERIFY(plot->parent() == nullptr);
    AppDirectory::setOverride(QString());
}

void TestHistoryPlot::answerInUnits_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QVariantMap>("units");
    QTest::addColumn<double>("stored"); // the bucket's average; its band is one below and above
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("average");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    const QVariantMap none;
    const QVariantMap fahrenheit{{"temperature", "F"}};
    QTest::newRow("°C") << "temperature" << none << 20.0 << "°C" << 2 << 20.0 << 19.0 << 21.0;
    // One degree Celsius is 1.8 °F, so the band around 68 reaches from 66.2 to 69.8.
    QTest::newRow("°F") << "temperature" << fahrenheit << 20.0 << "°F" << 2 << 68.0 << 66.2 << 69.8;
    // The dew point has no unit entry of its own and follows the one chosen under "temperature".
    QTest::newRow("dew point °F") << "dewPoint" << fahrenheit << -10.0 << "°F" << 2 << 14.0 << 12.2
                                  << 15.8;
    QTest::newRow("humidity, whatever the temperature's unit")
        << "humidity" << fahrenheit << 40.0 << "%RH" << 2 << 40.0 << 39.0 << 41.0;
    // hPa keeps the two decimals the page always showed, not the home page's four.
    QTest::newRow("hPa") << "pressure" << none << 1013.25 << "hPa" << 2 << 1013.25 << 1012.25
                         << 1014.25;
    // The decimals are only a hint for display. The converted values keep their full precision, as
    // the six expected places show.
    QTest::newRow("inHg") << "pressure" << QVariantMap{{"pressure", "inHg"}} << 1013.25 << "inHg"
                          << 3 << 29.921252 << 29.891722 << 29.950782;
    QTest::newRow("kPa") << "pressure" << QVariantMap{{"pressure", "kPa"}} << 1013.25 << "kPa" << 3
                         << 101.325 << 101.225 << 101.425;
    // The expected value is not a round 760: the difference of 0.000108 is more than the test's
    // tolerance of 0.000001, so the conversion factor has to be precise.
    QTest::newRow("mmHg") << "pressure" << QVariantMap{{"pressure", "mmHg"}} << 1013.25 << "mmHg"
                          << 2 << 759.999892 << 759.249830 << 760.749953;
}

// The page shows an answer in the chosen unit: every value converted, times and counts kept.
void TestHistoryPlot::answerInUnits()
{
    QFETCH(QString, quantity);
    QFETCH(QVariantMap, units);
    QFETCH(double, stored);
    // The single bucket has index 2 and so starts at T0 + 600. Its values are then replaced by
    // those of the row.
    HistoryQuery::Result answer = result({2});
    answer.buckets[0].average = stored;
    answer.buckets[0].minimum = stored - 1;
    answer.buckets[0].maximum = stored + 1;
    answer.mean = stored;
    answer.lowest = stored - 1;
    answer.lowestAt = T0 + 660;
    answer.highest = stored + 1;
    answer.highestAt = T0 + 720;
    answer.storedMinutes = 5;
    answer.rangeMinutes = 60;
    const HistoryPlot plot(answer);
    QCOMPARE(plot.unit(), QString());
    // inUnits() gives a new object that the caller owns. The plot it came from stays, and serves
    // as the reference for the kept properties at the end.
    const std::unique_ptr<QObject> shown(plot.inUnits(quantity, units));
    QVERIFY(shown && shown->parent() == nullptr);
    QTEST(shown->property("unit").toString(), "unit");
    QTEST(shown->property("decimals").toInt(), "decimals");
    QFETCH(double, average);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    // The tolerance matches the six decimals of the expected values. A missing property converts
    // to 0 and fails too, since no row expects a value near 0.
    auto near = [](const QVariant& aActual, double aExpected) {
        return std::abs(aActual.toDouble() - aExpected) < 1e-6;
    };
    QVERIFY2(near(shown->property("mean"), average),
             qPrintable(shown->property("mean").toString()));
    QVERIFY(near(shown->property("lowest"), minimum));
    QVERIFY(near(shown->property("highest"), maximum));
    // value(0) on an empty list gives an invalid variant and so an empty map. A missing point
    // therefore fails the checks below and does not crash the test.
    const QVariantMap point = shown->property("points").toList().value(0).toMap();
    QVERIFY(near(point.value("avg"), average));
    QVERIFY(near(point.value("min"), minimum));
    QVERIFY(near(point.value("max"), maximum));
    QCOMPARE(point.value("start").toLongLong(), T0 + 600);
    QCOMPARE(point.value("minutes").toLongLong(), qint64(5));
    // These are times and counts, not measured values, so they have to equal those of the
    // unconverted plot. The moments of the extremes stay too, as the conversions keep the order of
    // the values.
    for (const char* kept : {"from", "to", "bucketSeconds", "rangeMinutes", "storedMinutes",
                             "lowestAt", "highestAt", "runCount", "pointCount"})
        QCOMPARE(shown->property(kept), plot.property(kept));
}

QTEST_MAIN(TestHistoryPlot)
#include "tst_historyplot.moc"
