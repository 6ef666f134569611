// Timing of the statistics store on a database holding one year of minutes: CSV export against
// the sqlite3 shell writing the same rows, retention, and the cost of feeding samples.
#include "benchstore.h"
#include "common/appdirectory.h"
#include "sqlite/database.h"
#include "statistic/cstatistic.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

// The full sizes measure; --short only proves that every step still runs.
struct Sizes
{
    // Main passes this count to the fill, which writes that many rows into each of the three
    // tables, so a full run starts with 3 * 525600 = 1576800 rows.
    qint64 minutes = 525600; // one year
    int exportRuns = 5;
    int feeds = 200000;
    int closes = 300;
};
// Main sets this once before any measurement; the report functions read their loop counts from it
// and use them as divisors, so the counts must stay above zero.
Sizes gSizes;

Sizes sizesFor(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--short") == 0)
        return Sizes{2000, 1, 2000, 10};
    return Sizes{};
}

using BenchStore::kTables;

// The columns are selected as avg, min, max to match the header line, although the table declares
// max before min. The ORDER BY matters because the files are later compared line by line.
QByteArray shellSelect(const char* aTable)
{
    // Both %1 marks take the column name, so avg gives "CASE WHEN avg IS NULL THEN 'NaN' ELSE
    // printf('%.2f',avg) END". replace() edits in place, hence a fresh copy of this template for
    // each column.
    const QByteArray value = "CASE WHEN %1 IS NULL THEN 'NaN' ELSE printf('%.2f',%1) END";
    return QByteArray("SELECT datetime(timestamp,'unixepoch','localtime'),") +
           QByteArray(value).replace("%1", "avg") + ',' + QByteArray(value).replace("%1", "min") +
           ',' + QByteArray(value).replace("%1", "max") + " FROM " + aTable +
           " ORDER BY timestamp;";
}

// The sqlite3 shell writing the same three files: header, then "date, avg, min, max" lines.
double shellExportSeconds(const QString& aDatabase, const QString& aTarget)
{
    QStringList arguments{QStringLiteral("-list"), QStringLiteral("-separator"),
                          QStringLiteral(", "), aDatabase};
    // The shell runs these arguments in order: .output redirects what follows to the table's own
    // file, .print writes the header there, and the SELECT appends the rows.
    for (const char* table : kTables) {
        arguments << QStringLiteral(".output %1/%2_shell.csv").arg(aTarget, QLatin1String(table))
                  << QStringLiteral(".print 'timestamp, avg, min, max'")
                  << QString::fromLatin1(shellSelect(table));
    }
    // The clock starts before the process does, so the shell's time includes its launch and its
    // opening of the database.
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), arguments);
    // -1 waits without a time limit. A shell that cannot be started also ends here, since the wait
    // then returns false.
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 shell failed: %s\n",
                     shell.readAllStandardError().constData());
        return -1.0;
    }
    return timer.nsecsElapsed() / 1e9;
}

double storeExportSeconds(CStatistic& aStore, const QString& aTarget)
{
    QElapsedTimer timer;
    timer.start();
    if (!aStore.exportData(aTarget))
        return -1.0;
    return timer.nsecsElapsed() / 1e9;
}

// Number of lines in both files, or -1 when they differ in anything but the date column.
qint64 sameValueLines(const QString& aStorePath, const QString& aShellPath)
{
    QFile store(aStorePath);
    QFile shell(aShellPath);
    if (!store.open(QIODevice::ReadOnly) || !shell.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    // The loop runs until both files are at their end. If one is shorter, its readLine() gives an
    // empty array, which differs from the other's line and ends in -1.
    while (!store.atEnd() || !shell.atEnd()) {
        const QByteArray a = store.readLine();
        const QByteArray b = shell.readLine();
        // Comparison starts at the first ", ", so "timestamp, avg, min, max" is compared as ",
        // avg, min, max" with its line end.
        if (a.mid(a.indexOf(", ")) != b.mid(b.indexOf(", ")))
            return -1;
        ++lines;
    }
    return lines;
}

// False when an export failed or its values differ from the shell's.
bool reportExport(CStatistic& aStore, const QString& aDatabase, const QString& aTarget)
{
    bool sound = true;
    double best = 1e30;
    double bestShell = 1e30;
    // Each run overwrites the shell's files, and the fastest run counts because it was disturbed
    // least by other load.
    for (int run = 0; run < gSizes.exportRuns; ++run) {
        const double shell = shellExportSeconds(aDatabase, aTarget);
        const double store = storeExportSeconds(aStore, aTarget);
        if (shell < 0 || store < 0)
            return false;
        bestShell = std::min(bestShell, shell);
        best = std::min(best, store);
    }
    std::printf("export, 3 tables, best of %d runs\n", gSizes.exportRuns);
    std::printf("  CStatistic::exportData   %8.3f s\n", best);
    std::printf("  sqlite3 shell            %8.3f s\n", bestShell);
    std::printf("  ratio                    %8.2f (goal <= 1.50)\n", best / bestShell);
    // The files compared are those left by the last run; the _shell suffix keeps the two sets
    // apart in one folder. A difference does not stop the loop, so each table gets its line. The
    // count includes the header: 525601 for a full year.
    for (const char* table : kTables) {
        const QString name = QLatin1String(table);
        const qint64 lines =
            sameValueLines(aTarget + '/' + name + ".csv", aTarget + '/' + name + "_shell.csv");
        if (lines < 0) {
            std::printf("  %-16s value columns DIFFER from the shell's\n", table);
            sound = false;
        } else {
            std::printf("  %-16s %lld lines, value columns as the shell's\n", table, lines);
        }
    }
    return sound;
}

void reportFeeding(CStatistic& aStore, qint64 aFirstMinute)
{
    QElapsedTimer timer;
    // This untimed sample opens the minute, so the timed ones at second 10 all fall inside it.
    aStore.feedData(aFirstMinute + 5, 20.0, 40.0, 1000.0);
    timer.start();
    for (int i = 0; i < gSizes.feeds; ++i)
        aStore.feedData(aFirstMinute + 10, 20.0 + i % 7, 40.0, 1000.0);
    const double feedMicros = timer.nsecsElapsed() / 1e3 / gSizes.feeds;
    timer.restart();
    // Each step is 60 seconds on, at 65, 125, 185 and so on past the first minute, so each sample
    // lands in a new minute and closes the one before.
    for (int i = 1; i <= gSizes.closes; ++i)
        aStore.feedData(aFirstMinute + 5 + 60 * i, 20.0, 40.0, 1000.0);
    const double closeMillis = timer.nsecsElapsed() / 1e6 / gSizes.closes;
    std::printf("feedData inside a minute     %8.2f us (mean of %d)\n", feedMicros, gSizes.feeds);
    std::printf("feedData closing a minute    %8.2f ms (mean of %d, 3 INSERTs each)\n", closeMillis,
                gSizes.closes);
}

void reportRetention(CStatistic& aStore, const QString& aDatabase)
{
    QElapsedTimer timer;
    timer.start();
    const bool removed = aStore.removeOldData(168);
    const double seconds = timer.nsecsElapsed() / 1e9;
    Sqlite::Database db;
    db.connect(aDatabase.toUtf8(), SQLITE_OPEN_READONLY);
    // If preparing fails this stays null; stepping a null statement does not return SQLITE_ROW, so
    // the count prints as -1, and finalizing null does nothing.
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM temperature_1min;", -1, &count, nullptr);
    const qint64 left = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    // The statement has to be finalized before its connection closes at the end of the function.
    sqlite3_finalize(count);
    std::printf("removeOldData(168)           %8.3f s (%s, %lld rows left per table)\n", seconds,
                removed ? "true" : "false", left);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    gSizes = sizesFor(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The override must precede the store's init(), so that it works in the scratch folder. The
    // folder is declared before the store and is therefore removed after the store is destroyed.
    AppDirectory::setOverride(dir.path());
    const QString database = dir.filePath(QStringLiteral("statistic.sqlite3"));
    // Integer division drops the seconds: 125 / 60 * 60 gives 120. The filled rows are thus
    // stamped on whole minutes.
    const qint64 lastMinute = QDateTime::currentSecsSinceEpoch() / 60 * 60;

    QElapsedTimer timer;
    timer.start();
    if (!BenchStore::fill(database, gSizes.minutes, lastMinute))
        return 1;
    CStatistic store;
    if (!store.init())
        return 1;
    std::printf("database: %lld rows per table, %.1f MiB, filled in %.1f s\n", gSizes.minutes,
                store.fileSize(), timer.nsecsElapsed() / 1e9);

    // Export goes first, while the tables hold just the filled rows; feeding adds rows and
    // retention removes some. A mismatch ends the run with exit code 1, but a ratio above the goal
    // is only printed.
    if (!reportExport(store, database, dir.path()))
        return 1;
    // Starting an hour after the last filled row keeps the fed minutes clear of timestamps already
    // in the tables, where timestamp is the primary key.
    reportFeeding(store, lastMinute + 3600);
    reportRetention(store, database);
    return 0;
}
