// The history answer as the page's chart takes it: buckets cut into runs at the gaps, each run
// put into a line and the edges of a band in one go, spare pairs hidden and emptied, and the
// store's failures answered with an empty plot.
#include "app/appdirectory.h"
#include "statistic/cstatistic.h"
#include "statistic/historyplot.h"
#include "statistic/historyquery.h"

#include "spytexts.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include <memory>
#include <vector>

QT_CHARTS_USE_NAMESPACE

namespace {

constexpr qint64 T0 = 1700000100;

// Buckets of five minutes from T0 at the given indexes, with values derived from the index.
HistoryQuery::Result result(const QVector<int>& aIndexes)
{
    HistoryQuery::Result result;
    result.from = T0;
    result.to = T0 + 3600;
    result.bucketSeconds = 300;
    for (int index : aIndexes) {
        HistoryQuery::Bucket bucket;
        bucket.start = T0 + 300 * index;
        bucket.end = bucket.start + 300;
        bucket.average = index;
        bucket.minimum = index - 0.5;
        bucket.maximum = index + 0.25;
        bucket.minutes = 5;
        result.buckets.append(bucket);
    }
    return result;
}

QPointF middle(int aIndex, double aValue)
{
    return QPointF(double(2 * T0 + 600 * aIndex + 300) * 500, aValue);
}

// Line and band pairs as the page makes them: the band with both edges.
struct Pairs
{
    explicit Pairs(int aCount)
    {
        for (int i = 0; i < aCount; ++i) {
            lines.push_back(std::make_unique<QLineSeries>());
            bands.push_back(std::make_unique<QAreaSeries>());
            bands.back()->setUpperSeries(new QLineSeries(bands.back().get()));
            bands.back()->setLowerSeries(new QLineSeries(bands.back().get()));
        }
    }
    QVariantList lineList() const
    {
        QVariantList list;
        for (const auto& line : lines)
            list << QVariant::fromValue<QObject*>(line.get());
        return list;
    }
    QVariantList bandList() const
    {
        QVariantList list;
        for (const auto& band : bands)
            list << QVariant::fromValue<QObject*>(band.get());
        return list;
    }

    std::vector<std::unique_ptr<QLineSeries>> lines;
    std::vector<std::unique_ptr<QAreaSeries>> bands;
};

} // namespace

class TestHistoryPlot : public QObject
{
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void showFillsRunsAndHidesSpares();
    void showRefusesMissingSeries_data();
    void showRefusesMissingSeries();
    void clearEmptiesLinesAndEdges();
    void figuresAndPointsOfTheAnswer();
    void storeFailureGivesEmptyPlot();
};

void TestHistoryPlot::runs_data()
{
    QTest::addColumn<QVector<int>>("indexes");
    QTest::addColumn<QVector<int>>("lengths");

    QTest::newRow("no buckets") << QVector<int>{} << QVector<int>{};
    QTest::newRow("one bucket") << QVector<int>{4} << QVector<int>{1};
    QTest::newRow("no gap") << QVector<int>{0, 1, 2, 3} << QVector<int>{4};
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
    QCOMPARE(plot.runLength(-1), 0);
    QCOMPARE(plot.runLength(plot.runCount()), 0);
}

void TestHistoryPlot::showFillsRunsAndHidesSpares()
{
    const HistoryPlot plot(result({0, 1, 2, 5}));
    Pairs pairs(3);
    pairs.lines[0]->setPointsVisible(true); // left from an earlier run of one bucket
    pairs.lines[2]->append(1, 2);           // a spare pair, as an earlier answer left it
    QVERIFY(plot.show(pairs.lineList(), pairs.bandList()));

    QCOMPARE(pairs.lines[0]->pointsVector(),
             QVector<QPointF>({middle(0, 0), middle(1, 1), middle(2, 2)}));
    QCOMPARE(pairs.bands[0]->upperSeries()->pointsVector(),
             QVector<QPointF>({middle(0, 0.25), middle(1, 1.25), middle(2, 2.25)}));
    QCOMPARE(pairs.bands[0]->lowerSeries()->pointsVector(),
             QVector<QPointF>({middle(0, -0.5), middle(1, 0.5), middle(2, 1.5)}));
    QVERIFY(!pairs.lines[0]->pointsVisible());
    // A run of one bucket has no line to draw: its point shows.
    QCOMPARE(pairs.lines[1]->pointsVector(), QVector<QPointF>({middle(5, 5)}));
    QVERIFY(pairs.lines[1]->pointsVisible());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(pairs.lines[i]->isVisible(), i < 2);
        QCOMPARE(pairs.bands[i]->isVisible(), i < 2);
    }
}

void TestHistoryPlot::showRefusesMissingSeries_data()
{
    QTest::addColumn<int>("pairs");
    QTest::addColumn<bool>("withoutLowerEdge");
    QTest::addColumn<bool>("linesAsBands");

    QTest::newRow("fewer pairs than runs") << 1 << false << false;
    QTest::newRow("band without its lower edge") << 2 << true << false;
    QTest::newRow("lines where the bands go") << 2 << false << true;
}

void TestHistoryPlot::showRefusesMissingSeries()
{
    QFETCH(int, pairs);
    QFETCH(bool, withoutLowerEdge);
    QFETCH(bool, linesAsBands);

    const HistoryPlot plot(result({0, 2}));
    Pairs series(pairs);
    if (withoutLowerEdge)
        series.bands.back()->setLowerSeries(nullptr);
    const QVariantList bands = linesAsBands ? series.lineList() : series.bandList();
    QVERIFY(!plot.show(series.lineList(), bands));
    for (const auto& line : series.lines) {
        QCOMPARE(line->count(), 0);
        QVERIFY(line->isVisible());
    }
}

void TestHistoryPlot::clearEmptiesLinesAndEdges()
{
    const HistoryPlot plot(result({0, 1, 3}));
    Pairs pairs(2);
    QVERIFY(plot.show(pairs.lineList(), pairs.bandList()));
    plot.clearSeries(pairs.lineList() + pairs.bandList() + QVariantList{QVariant(), 3});
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(pairs.lines[i]->count(), 0);
        QCOMPARE(pairs.bands[i]->upperSeries()->count(), 0);
        QCOMPARE(pairs.bands[i]->lowerSeries()->count(), 0);
    }
}

void TestHistoryPlot::figuresAndPointsOfTheAnswer()
{
    HistoryQuery::Result answer = result({0, 1, 4});
    answer.rangeMinutes = 60;
    answer.storedMinutes = 15;
    answer.mean = 1.5;
    answer.lowest = -0.5;
    answer.lowestAt = T0 + 60;
    answer.highest = 4.25;
    answer.highestAt = T0 + 1500;
    const HistoryPlot plot(answer);
    const QVariantMap expected = HistoryQuery::toVariant(answer);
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
    CStatistic store;
    QSignalSpy errors(&store, &CStatistic::errorMessage);
    const std::unique_ptr<QObject> plot(store.historyPlot("temperature_1min", T0, T0 + 3600, 540));
    QCOMPARE(texts(errors), QStringList({"CStatistic history error. Database not ready."}));
    QVERIFY(qobject_cast<HistoryPlot*>(plot.get()));
    QCOMPARE(plot->property("pointCount").toInt(), 0);
    QCOMPARE(plot->property("runCount").toInt(), 0);
    QCOMPARE(plot->property("from").toLongLong(), T0);
    QVERIFY(plot->parent() == nullptr);
    AppDirectory::setOverride(QString());
}

QTEST_GUILESS_MAIN(TestHistoryPlot)
#include "tst_historyplot.moc"
