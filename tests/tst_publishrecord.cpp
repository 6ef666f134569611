// What reached the broker, kept across runs, and the owed minutes read back from a database of
// the test's own.
#include "publish/databaselock.h"
#include "publish/publishrecord.h"
#include "publish/storedminutes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

// One call on a PublishRecord, so that a test case can be written as a list of steps and played by
// apply(). "removing" and "told" make no use of the minute, and the tables give 0 for it.
struct Step
{
    const char* action; // "stored", "confirmed", "removing" (removed) or "told" (cleared)
    const char* id;
    qint64 minute;
};

// A database as the store writes it: three tables, a NULL for a quantity without a value.
bool writeDatabase(const QString& aPath, const QByteArray& aRows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(aPath.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // The rows are appended to the statements that create the tables, so one sqlite3_exec() runs
    // everything in order and stops at the first error, which the return value reports.
    const QByteArray sql =
        "CREATE TABLE temperature_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, "
        "max REAL,min REAL);"
        "CREATE TABLE humidity_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, "
        "max REAL,min REAL);"
        "CREATE TABLE pressure_1min (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, "
        "max REAL,min REAL);" +
        aRows;
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed before anyone reads, so the reader meets no lock but the one a test takes on purpose.
    sqlite3_close(db);
    return ok;
}

// The minutes in the order they were read, not sorted here: the order is part of what the tests
// compare.
QString timestamps(const QVector<QVariantMap>& aMinutes)
{
    QStringList list;
    for (const QVariantMap& minute : aMinutes)
        list << minute.value("timestamp").toString();
    return list.join(' ');
}

void apply(PublishRecord& aRecord, const QVector<Step>& aSteps)
{
    for (const Step& step : aSteps) {
        // Words other than "stored" and "confirmed" end in setRemoving(), and there all but
        // "removing" count as "told".
        if (qstrcmp(step.action, "stored") == 0)
            aRecord.stored(step.id, step.minute);
        else if (qstrcmp(step.action, "confirmed") == 0)
            aRecord.confirmedUpTo(step.id, step.minute);
        else
            aRecord.setRemoving(step.id, qstrcmp(step.action, "removing") == 0);
    }
}

// "id:after-upTo" per span.
QString owedSpans(const PublishRecord& aRecord)
{
    // The start of a span is not owed itself, its end is: "a:600-720" means the minutes after 600,
    // up to and with 720.
    QStringList spans;
    for (const PublishRecord::Owed& span : aRecord.owed())
        spans << QStringLiteral("%1:%2-%3").arg(span.id).arg(span.after).arg(span.upTo);
    return spans.join(' ');
}

} // namespace

// Declared for the whole vector, as Step has no metatype of its own; addColumn and QFETCH need it.
Q_DECLARE_METATYPE(QVector<Step>)

class TestPublishRecord : public QObject
{
    Q_OBJECT

private slots:
    void owed_data();
    void owed();
    void keptAcrossRuns();
    void damagedFileStartsEmpty_data();
    void damagedFileStartsEmpty();
    void writeFailureReported();
    void storedMinutesRead_data();
    void storedMinutesRead();
    void storedMinutesLocked();
    void storeOfAnotherSensorKept();
    void removalsKeptUntilTold_data();
    void removalsKeptUntilTold();
};

void TestPublishRecord::owed_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<QString>("owed"); // "id:after-upTo" per span

    QTest::newRow("nothing") << QVector<Step>{} << "";
    // A new id counts as confirmed up to just before its first minute, 600 - 1 = 599. Older
    // minutes that may lie in the database are thus not sent.
    QTest::newRow("first minute of an id: only it")
        << QVector<Step>{{"stored", "a", 600}} << "a:599-600";
    QTest::newRow("stored, then confirmed")
        << QVector<Step>{{"stored", "a", 600}, {"confirmed", "a", 600}} << "";
    // 600 is confirmed and 720 stored last, so the span runs from 600 to 720. 660 lies inside it
    // and needs no entry of its own.
    QTest::newRow("an outage: the confirmed one stays, the rest is owed")
        << QVector<Step>{{"stored", "a", 600},
                         {"confirmed", "a", 600},
                         {"stored", "a", 660},
                         {"stored", "a", 720}}
        << "a:600-720";
    // Confirmations may arrive out of order: 600 after 660 changes nothing, and what is owed still
    // begins after 660.
    QTest::newRow("a confirmation never goes back") << QVector<Step>{{"stored", "a", 600},
                                                                     {"stored", "a", 720},
                                                                     {"confirmed", "a", 660},
                                                                     {"confirmed", "a", 600}}
                                                    << "a:660-720";
    // A confirmation of 900 with 600 stored last leaves nothing owed, not a span that runs
    // backwards.
    QTest::newRow("never beyond the last stored")
        << QVector<Step>{{"stored", "a", 600}, {"confirmed", "a", 900}} << "";
    // The first minute, 720, sets the start to 719. The older 600 then moves neither end, so it is
    // not owed.
    QTest::newRow("a minute stored late does not move the last one back")
        << QVector<Step>{{"stored", "a", 720}, {"stored", "a", 600}} << "a:719-720";
    QTest::newRow("a confirmation of an id never stored")
        << QVector<Step>{{"confirmed", "b", 600}} << "";
    // Sorted by the start of the span, not by the order of storing or by id: a begins after 599, b
    // after 899, although b was stored first.
    QTest::newRow("two ids, the one owing the older first")
        << QVector<Step>{{"stored", "b", 900}, {"stored", "a", 600}, {"stored", "a", 660}}
        << "a:599-660 b:899-900";
}

void TestPublishRecord::owed()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(QString, owed);

    // Never loaded or saved: the rules are tested in memory, without a file.
    PublishRecord record;
    apply(record, steps);
    QCOMPARE(owedSpans(record), owed);
}

void TestPublishRecord::keptAcrossRuns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Thermowisp_Desktop.mqtt.json");
    QString error;
    {
        PublishRecord record;
        // A file that does not exist is the normal first start: load() succeeds and nothing is
        // owed.
        QVERIFY(record.load(path, error));
        QVERIFY(record.owed().isEmpty());
        record.stored("thermowisp_a1", 1797401100);
        record.stored("thermowisp_a1", 1797401220);
        // Lies between the two stored minutes, so that something remains owed for the second
        // record to find.
        record.confirmedUpTo("thermowisp_a1", 1797401160);
        QVERIFY(record.isDirty());
        QVERIFY2(record.save(error), qPrintable(error));
        QVERIFY(!record.isDirty());
    }
    // The file is read here without PublishRecord, so that its format is checked too; a round trip
    // alone would not notice a change that makes older files unreadable.
    const QJsonObject saved =
        QJsonDocument::fromJson([&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }())
            .object();
    QCOMPARE(saved.value("thermowisp_a1").toObject(),
             (QJsonObject{{"confirmed", 1797401160.0}, {"stored", 1797401220.0}}));
    // Written by renaming a whole new file: nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Thermowisp_Desktop.mqtt.json"});

    PublishRecord again;
    QVERIFY(again.load(path, error));
    QCOMPARE(again.lastConfirmed("thermowisp_a1"), qint64(1797401160));
    QCOMPARE(again.lastStored("thermowisp_a1"), qint64(1797401220));
    // One span, from the confirmed 1797401160 to the stored 1797401220.
    QCOMPARE(again.owed().size(), 1);
}

// From broken syntax to entries that are nearly right. A minute has to be present and a whole
// number; text is not converted and a fraction is not rounded.
void TestPublishRecord::damagedFileStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"a\": ");
    QTest::newRow("an array") << QByteArray("[1, 2]");
    QTest::newRow("a minute as text")
        << QByteArray(R"({"a": {"confirmed": "600", "stored": 660}})");
    QTest::newRow("a minute missing") << QByteArray(R"({"a": {"stored": 660}})");
    QTest::newRow("a fraction") << QByteArray(R"({"a": {"confirmed": 600.5, "stored": 660}})");
}

void TestPublishRecord::damagedFileStartsEmpty()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("Thermowisp_Desktop.mqtt.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    PublishRecord record;
    QString error;
    // The failure is reported, but the object stays usable as an empty record, as the steps below
    // rely on.
    QVERIFY(!record.load(path, error));
    QVERIFY(!error.isEmpty());
    QVERIFY(record.owed().isEmpty());
    // The next minute writes a sound record over it.
    record.stored("a", 720);
    QVERIFY2(record.save(error), qPrintable(error));
    QVERIFY(record.load(path, error));
    QCOMPARE(record.lastStored("a"), qint64(720));
}

// A folder where the file belongs cannot be replaced by the file: said, not taken as written.
void TestPublishRecord::writeFailureReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Thermowisp_Desktop.mqtt.json");
    QVERIFY(QDir(dir.path()).mkdir("Thermowisp_Desktop.mqtt.json"));
    PublishRecord record;
    QString error;
    // Loading fails as well, since a folder cannot be read as a file. The record goes on in
    // memory, and it is the save that matters here.
    QVERIFY(!record.load(path, error));
    record.stored("a", 720);
    QVERIFY(!record.save(error));
    QVERIFY(!error.isEmpty());
    // Still marked as changed after the failure, so the minute is not taken for saved and a later
    // save can write it.
    QVERIFY(record.isDirty());
}

void TestPublishRecord::storedMinutesRead_data()
{
    QTest::addColumn<qint64>("after");
    QTest::addColumn<qint64>("upTo");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("minutes");

    // The start is left out and the end included, as in the spans of the record: after 60, up to
    // 240 gives 120, 180 and 240. The limit of 1440 is far above the four rows and cuts nothing.
    QTest::newRow("after the first, up to the last")
        << qint64(60) << qint64(240) << 1440 << "120 180 240";
    QTest::newRow("up to and with") << qint64(0) << qint64(120) << 1440 << "60 120";
    // Four minutes lie in the span and two are allowed: the older ones are dropped, and the rest
    // still comes oldest first.
    QTest::newRow("the latest of them") << qint64(0) << qint64(240) << 2 << "180 240";
    QTest::newRow("none in the span") << qint64(240) << qint64(600) << 1440 << "";
}

void TestPublishRecord::storedMinutesRead()
{
    QFETCH(qint64, after);
    QFETCH(qint64, upTo);
    QFETCH(int, most);
    QFETCH(QString, minutes);

    QTemporaryDir dir;
    const QString path = dir.filePath("statistic.sqlite3");
    // The temperatures rise by 0.1 per minute, so the loop below can compute them from the
    // timestamp: for 180 the average is 21.5 + 0.1 * 2 = 21.7. Pressure has a value at 60 alone.
    QVERIFY(writeDatabase(path, "INSERT INTO temperature_1min VALUES (60,21.5,22.0,21.0),"
                                "(120,21.6,22.1,21.1),(180,21.7,22.2,21.2),(240,21.8,22.3,21.3);"
                                "INSERT INTO humidity_1min VALUES (60,40,41,39),(120,40,41,39),"
                                "(180,40,41,39),(240,40,41,39);"
                                "INSERT INTO pressure_1min VALUES (60,1013.25,1013.5,1013.0),"
                                "(120,NULL,NULL,NULL),(180,NULL,NULL,NULL),(240,NULL,NULL,NULL);"));
    QVector<QVariantMap> read;
    QString error;
    QVERIFY2(StoredMinutes::read(path, after, upTo, most, read, error), qPrintable(error));
    QCOMPARE(timestamps(read), minutes);
    for (const QVariantMap& minute : qAsConst(read)) {
        const qint64 t = minute.value("timestamp").toLongLong();
        // As the store announces a minute: its own figures, a NULL quantity left out.
        QCOMPARE(minute.value("temperature").toMap().value("avg").toDouble(),
                 21.5 + 0.1 * double(t / 60 - 1));
        QCOMPARE(minute.value("temperature").toMap().value("min").toDouble(),
                 21.0 + 0.1 * double(t / 60 - 1));
        QCOMPARE(minute.value("humidity").toMap().value("max").toDouble(), 41.0);
        // A NULL must leave the quantity out altogether; a 0 in its place would pass for a
        // measured value.
        QCOMPARE(minute.contains("pressure"), t == 60);
    }
}

// Another program's lock: not read now, said so; a database not there yet owes nothing.
void TestPublishRecord::storedMinutesLocked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("statistic.sqlite3");
    QVector<QVariantMap> read;
    QString error;
    // No database yet counts as success with no minutes, unlike the lock below, which is a failure
    // to be tried again.
    QVERIFY(StoredMinutes::read(path, 0, 600, 1440, read, error));
    QVERIFY(read.isEmpty());
    QVERIFY(writeDatabase(path, "INSERT INTO temperature_1min VALUES (60,21.5,22.0,21.0);"));
    DatabaseLock lock;
    QVERIFY(lock.take(path));
    // Must fail and not return an empty success, which a caller could take for "nothing owed".
    QVERIFY(!StoredMinutes::read(path, 0, 600, 1440, read, error));
    QVERIFY(!error.isEmpty());
    lock.release();
    QVERIFY2(StoredMinutes::read(path, 0, 600, 1440, read, error), qPrintable(error));
    // The minute has a row in the temperature table alone and is still read: a quantity without a
    // row does not hide the others.
    QCOMPARE(timestamps(read), QStringLiteral("60"));
}

// Another sensor's minutes are read back from its own store: the record says which, and a
// record of the main sensor alone is written as before, without it.
void TestPublishRecord::storeOfAnotherSensorKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.json");
    PublishRecord record;
    QString error;
    QVERIFY(record.load(path, error));
    // Without a third argument the minute belongs to the main store, which the record expresses by
    // an empty store name.
    record.stored("thermowisp_main", 600);
    QVERIFY(record.save(error));
    QFile first(path);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QJsonObject alone = QJsonDocument::fromJson(first.readAll()).object();
    first.close();
    // Exactly these two keys: a store entry, even an empty one, would change the file of someone
    // with a single sensor.
    QCOMPARE(alone.value("thermowisp_main").toObject().keys(),
             (QStringList{"confirmed", "stored"}));

    record.stored("cellar", 660, "sensors/cellar");
    record.stored("cellar", 720, "sensors/cellar");
    QVERIFY(record.save(error));
    PublishRecord again;
    QVERIFY(again.load(path, error));
    // The main sensor comes first because its span starts earlier, after 599 against 659.
    const QVector<PublishRecord::Owed> owed = again.owed();
    QCOMPARE(owed.size(), 2);
    QCOMPARE(owed.at(0).id, QStringLiteral("thermowisp_main"));
    QCOMPARE(owed.at(0).store, QString());
    QCOMPARE(owed.at(1).id, QStringLiteral("cellar"));
    QCOMPARE(owed.at(1).store, QStringLiteral("sensors/cellar"));
    QCOMPARE(owed.at(1).after, qint64(659));
    QCOMPARE(owed.at(1).upTo, qint64(720));
}

void TestPublishRecord::removalsKeptUntilTold_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<QString>("removing");
    QTest::addColumn<QString>("owed");
    QTest::addColumn<QByteArray>("entry"); // a's entry in the file; empty: none

    // Never having stored anything, the id gets an entry with both minutes at 0, which carries the
    // mark and owes nothing.
    QTest::newRow("removed, never stored")
        << QVector<Step>{{"removing", "a", 0}} << "a"
        << "" << QByteArray(R"({"confirmed":0,"removing":true,"stored":0})");
    QTest::newRow("told: an entry kept only for it goes")
        << QVector<Step>{{"removing", "a", 0}, {"told", "a", 0}} << ""
        << "" << QByteArray();
    QTest::newRow("told: the minutes stay as they were")
        << QVector<Step>{{"stored", "a", 600}, {"removing", "a", 0}, {"told", "a", 0}} << ""
        << "a:599-600" << QByteArray(R"({"confirmed":599,"stored":600})");
    QTest::newRow("removed with minutes owed: still owed")
        << QVector<Step>{{"stored", "a", 600},
                         {"stored", "a", 660},
                         {"confirmed", "a", 600},
                         {"removing", "a", 0}}
        << "a"
        << "a:600-660" << QByteArray(R"({"confirmed":600,"removing":true,"stored":660})");
    // The entry made by the removal holds 0 for both minutes. The first real minute still sets the
    // start to 599; if the 0 were kept, the span would reach back to the very first minute of the
    // database.
    QTest::newRow("a minute after the removal owes nothing older")
        << QVector<Step>{{"removing", "a", 0}, {"stored", "a", 600}} << "a"
        << "a:599-600" << QByteArray(R"({"confirmed":599,"removing":true,"stored":600})");
    QTest::newRow("told of an id never removed") << QVector<Step>{{"told", "a", 0}} << ""
                                                 << "" << QByteArray();
    // The entry compared is a's; that b is gone shows in the list of removals.
    QTest::newRow("two removed, one told")
        << QVector<Step>{{"removing", "b", 0}, {"removing", "a", 0}, {"told", "b", 0}} << "a"
        << "" << QByteArray(R"({"confirmed":0,"removing":true,"stored":0})");
}

// A removed sensor whose retained topics the broker still keeps is remembered across runs
// until they are cleared; a record without removals is written as before.
void TestPublishRecord::removalsKeptUntilTold()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(QString, removing);
    QFETCH(QString, owed);
    QFETCH(QByteArray, entry);

    QTemporaryDir dir;
    const QString path = dir.filePath("Thermowisp_Desktop.mqtt.json");
    QString error;
    {
        PublishRecord record;
        QVERIFY(record.load(path, error));
        apply(record, steps);
        QVERIFY2(record.save(error), qPrintable(error));
    }
    QFile file(path);
    const QJsonObject saved = file.open(QIODevice::ReadOnly)
                                  ? QJsonDocument::fromJson(file.readAll()).object()
                                  : QJsonObject();
    // Comparing text is reliable here because QJsonObject keeps its keys sorted: "confirmed",
    // "removing", "stored".
    QCOMPARE(saved.contains("a")
                 ? QJsonDocument(saved.value("a").toObject()).toJson(QJsonDocument::Compact)
                 : QByteArray(),
             entry);
    PublishRecord again;
    QVERIFY(again.load(path, error));
    // Asked of a second record loaded from the file, so both the mark and the owed minutes must
    // have survived the end of the first.
    QCOMPARE(again.removing().join(' '), removing);
    QCOMPARE(owedSpans(again), owed);
}

// Runs without a GUI application, as nothing here needs more than files and the record, so no
// display is required.
QTEST_GUILESS_MAIN(TestPublishRecord)

#include "tst_publishrecord.moc"
