// The CSV export on its own, on a real SQLite file: one file per table with the header and a
// line per row, a file that cannot be opened (the tables after it are not tried), and a file
// that cannot be written (/dev/full: the other tables still export).
#include "sqlite/database.h"
#include "statistic/csvexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace {

// The order matters: blockedFiles uses it to index both the blocked file and the list of files
// expected to be written.
const char* const kFiles[] = {"temperature_1min.csv", "humidity_1min.csv", "pressure_1min.csv"};

// Splitting keeps the empty rest after a final line end, so "a\nb\n" gives three entries. A file
// that cannot be opened gives one entry with the reason, which then fails the checks for four
// lines.
QList<QByteArray> fileLines(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return {"cannot open " + aPath.toUtf8()};
    QList<QByteArray> lines = file.readAll().split('\n');
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(CsvExport::Outcome)

class TestCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneFilePerTable();
    void blockedFiles_data();
    void blockedFiles();

private:
    CsvExport::Outcome runExport();

    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept apart from the folder with the database, so the export has a directory of its own.
    std::unique_ptr<QTemporaryDir> m_target;
    Sqlite::Database m_database;
    // Texts the exporter reports through its callback, emptied before each test.
    QStringList m_reports;
};

void TestCsvExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_target = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_target->isValid());
    QCOMPARE(m_database.connect(m_dir->filePath(QStringLiteral("store.sqlite3")).toUtf8(),
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
             SQLITE_OK);
    // Each table gets one row of numbers and one of NULLs. The columns are declared as avg, max,
    // min, while the export writes avg, min, max, so a mix-up of the two would show.
    for (const char* table : {"temperature_1min", "humidity_1min", "pressure_1min"}) {
        const QByteArray name(table);
        m_database.exec(("CREATE TABLE " + name +
                         " (timestamp INTEGER PRIMARY KEY UNIQUE NOT NULL,avg REAL, max REAL,min "
                         "REAL); INSERT INTO " +
                         name + " VALUES (1797401100,21.5,22.0,21.0), (1797401160,NULL,NULL,NULL);")
                            .constData());
    }
    m_reports.clear();
}

void TestCsvExport::cleanup()
{
    // Comes before the folders are deleted because the database file lies in m_dir.
    m_database.connect(QByteArray(), SQLITE_OPEN_READONLY);
    m_target.reset();
    m_dir.reset();
}

// A new exporter is built for each run. Its callback appends to m_reports, which the tests check
// afterwards.
CsvExport::Outcome TestCsvExport::runExport()
{
    CsvExport files(m_database, [this](const QString& aText) { m_reports << aText; });
    return files.writeFiles(m_target->path(), false);
}

void TestCsvExport::oneFilePerTable()
{
    QCOMPARE(runExport(), CsvExport::Outcome::Written);
    QVERIFY(m_reports.isEmpty());
    for (const char* name : kFiles) {
        const QList<QByteArray> lines = fileLines(m_target->filePath(QLatin1String(name)));
        QCOMPARE(lines.size(), 4); // header, two rows, and the empty rest after the last '\n'
        QCOMPARE(lines.at(0), QByteArray("timestamp, avg, min, max"));
        // The stored 21.5, 22.0, 21.0 come out as 21.50, 21.00, 22.00: two decimals, with the
        // minimum before the maximum. Only the end of the line is compared, so the form of the
        // timestamp is left open.
        QVERIFY2(lines.at(1).endsWith(", 21.50, 21.00, 22.00"), lines.at(1).constData());
        // NULL is written as NaN, so the row keeps its number of columns.
        QVERIFY2(lines.at(2).endsWith(", NaN, NaN, NaN"), lines.at(2).constData());
        QCOMPARE(lines.at(3), QByteArray());
    }
}

// aBlocked: which file is in the way, and how.
void TestCsvExport::blockedFiles_data()
{
    QTest::addColumn<int>("blocked");
    QTest::addColumn<bool>("folder"); // a folder where the file goes, or a link to /dev/full
    QTest::addColumn<CsvExport::Outcome>("outcome");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QList<bool>>("written");

    // The first file is complete before the second fails to open, and the third is then not
    // created.
    QTest::newRow("folder in the way of the second")
        << 1 << true << CsvExport::Outcome::OpenFailed
        << QStringLiteral("Unable open file for data export.") << QList<bool>{true, false, false};
    // /dev/full can be opened but refuses every write for lack of space, so the failure comes
    // after opening and the other two files are still exported.
    QTest::newRow("first file on a full disk")
        << 0 << false << CsvExport::Outcome::NotAllWritten
        << QStringLiteral("Unable write file for data export. No space left on device")
        << QList<bool>{false, true, true};
}

void TestCsvExport::blockedFiles()
{
    QFETCH(int, blocked);
    QFETCH(bool, folder);
    QFETCH(CsvExport::Outcome, outcome);
    QFETCH(QString, report);
    QFETCH(QList<bool>, written);

    // The obstacle gets the exact name the exporter will use, so it has to be in place before the
    // run.
    const QString path = m_target->filePath(QLatin1String(kFiles[blocked]));
    if (folder)
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    QCOMPARE(runExport(), outcome);
    QCOMPARE(m_reports, QStringList{report});
    for (int i = 0; i < 3; ++i) {
        // The blocked name exists either way, as a folder or a link, so its existence would prove
        // nothing.
        if (i == blocked)
            continue;
        const QString other = m_target->filePath(QLatin1String(kFiles[i]));
        QCOMPARE(QFile::exists(other), written.at(i));
        // Four entries mean that the header and both rows are there, so the failure did not cut
        // this file short.
        if (written.at(i))
            QCOMPARE(fileLines(other).size(), 4);
    }
}

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
