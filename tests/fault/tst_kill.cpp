// kill -9 while minutes and settings are being written. A writer process with the real stores is
// killed at random moments, round after round, in the same folder. After every kill the database
// passes SQLite's integrity check, every minute the writer reported holds its three rows with
// the right numbers, and the configuration file is exactly the last saved file or the one that
// was being saved: never cut short, never mixed.
#include "minutevalues.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <set>

namespace {

constexpr int kRounds = 30;
// Kill moments after the writer said "ready"; up to a few hundred minutes get written.
constexpr int kMaxKillDelayMs = 250;
constexpr int kStartTimeoutMs = 10000;
constexpr quint32 kSeed = 20240607;

constexpr qint64 kFirstMinute = 1700000040;
const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};

// What one run of the writer reported before it died.
struct Report
{
    std::set<qint64> minutes;
    QVector<qint64> configs;
    QStringList errors;
};

Report parse(const QByteArray& aOutput)
{
    Report report;
    const QList<QByteArray> lines = aOutput.split('\n');
    // The last piece is a line cut by the kill, or empty.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line.startsWith("minute "))
            report.minutes.insert(line.mid(7).toLongLong());
        else if (line.startsWith("config "))
            report.configs << line.mid(7).toLongLong();
        else if (line != "ready")
            report.errors << QString::fromUtf8(line);
    }
    return report;
}

// A connection of the test's own, as the next start of the application would open the file:
// a transaction cut off by the kill is rolled back from its journal on first use.
class Database
{
public:
    explicit Database(const QString& aPath)
    {
        sqlite3_open_v2(aPath.toUtf8().constData(), &m_handle, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Database() { sqlite3_close_v2(m_handle); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QStringList column(const char* aSql)
    {
        QStringList values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_handle, aSql, -1, &statement, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(m_handle))};
        while (sqlite3_step(statement) == SQLITE_ROW)
            values << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return values;
    }

    // timestamp -> avg, min, max
    QHash<qint64, QVector<double>> rows(const char* aTable)
    {
        QHash<qint64, QVector<double>> rows;
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT timestamp,avg,min,max FROM ") + aTable + ';';
        if (sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.insert(sqlite3_column_int64(statement, 0),
                        {sqlite3_column_double(statement, 1), sqlite3_column_double(statement, 2),
                         sqlite3_column_double(statement, 3)});
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* m_handle = nullptr;
};

QByteArray readAll(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKill : public QObject
{
    Q_OBJECT

private slots:
    void killWhileWriting();
};

void TestKill::killWhileWriting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString configPath = dir.filePath(MinuteValues::kConfigName);
    QRandomGenerator random(kSeed);

    std::set<qint64> written; // every minute reported in any round so far
    qint64 savedConfig = -1;  // the last configuration reported saved, -1 for none yet
    int roundsWithMinutes = 0;
    int roundsWithSaves = 0;

    for (int round = 0; round < kRounds; ++round) {
        const qint64 firstMinute = kFirstMinute + round * MinuteValues::kMaxMinutesPerRun * 60;
        const qint64 firstConfig = qint64(round) * MinuteValues::kMaxMinutesPerRun;
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(MINUTE_WRITER),
                     {dir.path(), QString::number(firstMinute), QString::number(firstConfig)});
        QVERIFY2(writer.waitForStarted(kStartTimeoutMs), qPrintable(writer.errorString()));

        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains("ready\n") && clock.elapsed() < kStartTimeoutMs &&
               writer.state() == QProcess::Running) {
            writer.waitForReadyRead(100);
            output += writer.readAllStandardOutput();
        }
        QVERIFY2(output.contains("ready\n"), output.constData());

        // Keep the pipe drained while waiting, so the writer never stalls on a full pipe.
        const int delay = int(random.bounded(kMaxKillDelayMs + 1));
        clock.restart();
        while (clock.elapsed() < delay && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(int(qMax<qint64>(1, delay - clock.elapsed())));
            output += writer.readAllStandardOutput();
        }
        QCOMPARE(writer.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(writer.processId()), SIGKILL), 0);
        QVERIFY(writer.waitForFinished(kStartTimeoutMs));
        output += writer.readAllStandardOutput();
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const Report report = parse(output);
        QVERIFY2(report.errors.isEmpty(), qPrintable(report.errors.join('\n')));
        written.insert(report.minutes.begin(), report.minutes.end());
        roundsWithMinutes += report.minutes.empty() ? 0 : 1;
        roundsWithSaves += report.configs.isEmpty() ? 0 : 1;

        // The database: whole, and holding every minute written in this and earlier rounds.
        {
            Database db(dir.filePath("statistic.sqlite3"));
            QCOMPARE(db.column("PRAGMA integrity_check;"), QStringList{"ok"});
            for (int table = 0; table < 3; ++table) {
                const QHash<qint64, QVector<double>> rows = db.rows(kTables[table]);
                for (qint64 minute : written) {
                    const QString where = QStringLiteral("round %1, %2 at %3")
                                              .arg(round)
                                              .arg(kTables[table])
                                              .arg(minute);
                    QVERIFY2(rows.contains(minute), qPrintable(where + " missing"));
                    QVERIFY2(rows.value(minute) == MinuteValues::row(minute, table),
                             qPrintable(where + " changed"));
                }
            }
        }

        // The configuration: the last file reported saved, or the next one if the kill came
        // after its save but before the report. Nothing in between.
        const qint64 inFlight = report.configs.isEmpty() ? firstConfig : report.configs.last() + 1;
        if (!report.configs.isEmpty())
            savedConfig = report.configs.last();
        const QByteArray file = readAll(configPath);
        QVector<qint64> candidates{inFlight};
        if (savedConfig >= 0)
            candidates << savedConfig;
        bool whole = false;
        for (qint64 number : candidates) {
            if (file == MinuteValues::configFile(number)) {
                whole = true;
                savedConfig = number;
            }
        }
        QVERIFY2(
            whole || (savedConfig < 0 && !QFileInfo::exists(configPath)),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(file))));
    }

    // The kills really landed while both stores were busy.
    qInfo("%d rounds, %zu minutes checked, minutes written in %d rounds, settings saved in %d",
          kRounds, written.size(), roundsWithMinutes, roundsWithSaves);
    QVERIFY(roundsWithMinutes >= kRounds / 2);
    QVERIFY(roundsWithSaves >= kRounds / 2);
    QVERIFY(savedConfig >= 0);
}

QTEST_GUILESS_MAIN(TestKill)
#include "tst_kill.moc"
