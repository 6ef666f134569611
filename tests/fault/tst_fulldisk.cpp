// A full disk under the application's folder: a small tmpfs, filled up for real, in a mount
// namespace of the test's own. Saving the configuration and writing or deleting minutes fail
// with their error texts, what was on disk before stays whole, and both stores work again once
// space is freed.
#include "common/appdirectory.h"
#include "config/cconfig.h"
#include "statistic/cstatistic.h"

#include "../spytexts.h"
#include "../sqliterows.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <cerrno>
#include <memory>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 M = 1700000040; // a whole minute
const char* const kTables[] = {"temperature_1min", "humidity_1min", "pressure_1min"};
const QString kConfigName = QStringLiteral("Thermowisp_Desktop.conf");

enum class Exhaust
{
    Blocks, // no byte can be written
    Inodes  // no file can be created
};

enum class DatabaseWrite
{
    CloseMinute,
    RemoveOldData
};

QByteArray readBytes(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

#ifdef Q_OS_LINUX
// A tmpfs of a few hundred KiB mounted on a folder for as long as the object lives.
class Tmpfs
{
public:
    Tmpfs(const QString& aPath, const QByteArray& aOptions) : m_path(QFile::encodeName(aPath))
    {
        m_ok = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       aOptions.constData()) == 0;
    }
    ~Tmpfs()
    {
        if (m_ok)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool ok() const { return m_ok; }

private:
    QByteArray m_path;
    bool m_ok = false;
};

// Takes up what is left of the file system: all data blocks in one file, or all inodes in
// empty files. Bounded by the size of the small file system.
class Filler
{
public:
    explicit Filler(const QString& aDirectory) : m_dir(aDirectory) {}

    bool fillBlocks()
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath("filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        m_files << "filler";
        const QByteArray block(4096, 'f');
        bool full = false;
        // 4 KiB at a time, then byte by byte for the last partial page.
        for (int size : {4096, 1}) {
            for (int i = 0; i < 1 << 20; ++i) {
                if (::write(fd, block.constData(), size_t(size)) < 0) {
                    full = errno == ENOSPC;
                    break;
                }
            }
        }
        ::close(fd);
        return full;
    }

    bool fillInodes()
    {
        for (int i = 0; i < 100000; ++i) {
            const QString name = QStringLiteral("inode%1").arg(i);
            const int fd = ::open(QFile::encodeName(m_dir.filePath(name)).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
            m_files << name;
        }
        return false;
    }

    void release()
    {
        for (const QString& name : qAsConst(m_files))
            m_dir.remove(name);
        m_files.clear();
    }

    QStringList files() const { return m_files; }

private:
    QDir m_dir;
    QStringList m_files;
};
#endif

// A connection of the test's own: the integrity check and the rows, as SQLite reads them.
class Database
{
public:
    explicit Database(const QString& aPath)
    {
        sqlite3_open_v2(aPath.toUtf8().constData(), &m_handle, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Database() { sqlite3_close_v2(m_handle); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QStringList query(const QByteArray& aSql) { return sqliteRows(m_handle, aSql); }

    QStringList integrity() { return query("PRAGMA integrity_check;"); }

    // All rows of all three tables, in order.
    QStringList allRows()
    {
        QStringList rows;
        for (const char* table : kTables)
            rows << query(QByteArray("SELECT '") + table + "',timestamp,avg,min,max FROM " + table +
                          " ORDER BY timestamp;");
        return rows;
    }

private:
    sqlite3* m_handle = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Exhaust)
Q_DECLARE_METATYPE(DatabaseWrite)

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void configurationSave_data();
    void configurationSave();
    void databaseWrite_data();
    void databaseWrite();
    void exportOntoFullDisk();

private:
    QString diskPath() const { return m_dir->filePath("disk"); }
    QString databasePath() const { return QDir(diskPath()).filePath("statistic.sqlite3"); }
    bool mountDisk(const QByteArray& aOptions);

    std::unique_ptr<QTemporaryDir> m_dir;
#ifdef Q_OS_LINUX
    std::unique_ptr<Tmpfs> m_disk;
#endif
    bool m_canMount = false;
};

void TestFullDisk::initTestCase()
{
#ifdef Q_OS_LINUX
    // The mounts stay inside this process and vanish with it.
    m_canMount = ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#endif
}

void TestFullDisk::init()
{
    if (!m_canMount)
        QSKIP("mounting is not permitted here");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir("disk"));
    AppDirectory::setOverride(diskPath());
}

void TestFullDisk::cleanup()
{
    AppDirectory::setOverride(QString());
#ifdef Q_OS_LINUX
    m_disk.reset();
#endif
    m_dir.reset();
}

bool TestFullDisk::mountDisk(const QByteArray& aOptions)
{
#ifdef Q_OS_LINUX
    m_disk = std::make_unique<Tmpfs>(diskPath(), aOptions);
    return m_disk->ok();
#else
    Q_UNUSED(aOptions)
    return false;
#endif
}

void TestFullDisk::configurationSave_data()
{
    QTest::addColumn<Exhaust>("exhaust");
    QTest::addColumn<QString>("error");

    // The new file goes to a temporary file first: it cannot be written, or not even created.
    QTest::newRow("no space for data") << Exhaust::Blocks << "Config file write fail.";
    QTest::newRow("no inode for a new file") << Exhaust::Inodes << "Config file open fail.";
}

void TestFullDisk::configurationSave()
{
#ifdef Q_OS_LINUX
    QFETCH(Exhaust, exhaust);
    QFETCH(QString, error);
    QVERIFY(mountDisk("size=256k,nr_inodes=64,mode=0755"));

    const QString path = QDir(diskPath()).filePath(kConfigName);
    CConfig config;
    config.setFilename(kConfigName);
    QVERIFY(config.setStringData("portName", "/dev/ttyACM0"));
    QVERIFY(config.setStringData("portDesc", "old"));
    QVERIFY(config.save());
    const QByteArray old = readBytes(path);
    QVERIFY(old.contains("/dev/ttyACM0"));

    Filler filler(diskPath());
    QVERIFY(exhaust == Exhaust::Blocks ? filler.fillBlocks() : filler.fillInodes());
    QVERIFY(config.setStringData("portName", "/dev/ttyACM1"));
    QVERIFY(config.setStringData("portDesc", QString(2000, QLatin1Char('n'))));
    QSignalSpy messages(&config, &CConfig::message);
    QSignalSpy errors(&config, &CConfig::errorMessage);
    QVERIFY(!config.save());
    QCOMPARE(texts(errors), QStringList{error});
    QCOMPARE(texts(messages), QStringList());

    // The old file is untouched, no temporary file is left, and it still loads.
    QCOMPARE(readBytes(path), old);
    QStringList expectedFiles = filler.files() << kConfigName;
    expectedFiles.sort();
    QCOMPARE(QDir(diskPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
    CConfig reader;
    reader.setFilename(kConfigName);
    QVERIFY(reader.load());
    QCOMPARE(reader.getStringData("portName"), QStringLiteral("/dev/ttyACM0"));
    // The unsaved values are still in memory, and reach the file once there is room.
    QCOMPARE(config.getStringData("portName"), QStringLiteral("/dev/ttyACM1"));
    filler.release();
    QVERIFY(config.save());
    QVERIFY(reader.load());
    QCOMPARE(reader.getStringData("portName"), QStringLiteral("/dev/ttyACM1"));
#else
    QSKIP("needs Linux mounts");
#endif
}

void TestFullDisk::databaseWrite_data()
{
    QTest::addColumn<DatabaseWrite>("write");
    QTest::addColumn<QStringList>("errors");

    const QString full = QStringLiteral("database or disk is full");
    // Each of the three rows of the minute is its own statement, and each reports.
    QTest::newRow("a minute closes")
        << DatabaseWrite::CloseMinute
        << QStringList{"CStatistic save error. " + full, "CStatistic save error. " + full,
                       "CStatistic save error. " + full};
    QTest::newRow("old rows deleted")
        << DatabaseWrite::RemoveOldData << QStringList{"CStatistic remove error. " + full};
}

void TestFullDisk::databaseWrite()
{
#ifdef Q_OS_LINUX
    QFETCH(DatabaseWrite, write);
    QFETCH(QStringList, errors);
    QVERIFY(mountDisk("size=256k,mode=0755"));

    CStatistic store;
    QVERIFY(store.init());
    // Twenty minutes on disk, then one more begun.
    constexpr int kMinutes = 20;
    for (int minute = 0; minute <= kMinutes; ++minute)
        store.feedData(M + minute * 60 - 30, 20.0 + minute, 40.0, 1000.0 + minute);
    QStringList before;
    {
        Database db(databasePath());
        QCOMPARE(db.integrity(), QStringList{"ok"});
        before = db.allRows();
    }
    QCOMPARE(before.size(), 3 * kMinutes);

    Filler filler(diskPath());
    QVERIFY(filler.fillBlocks());
    QSignalSpy errorSpy(&store, &CStatistic::errorMessage);
    if (write == DatabaseWrite::CloseMinute) {
        store.feedData(M + (kMinutes + 1) * 60 - 30, 99.0, 99.0, 999.0);
        QCOMPARE(store.lastTimestamp(), M + kMinutes * 60);
    } else {
        QVERIFY(!store.removeOldData(-1));
    }
    QCOMPARE(texts(errorSpy), errors);

    // What was written stays, whole, while the disk is full and after space is freed.
    {
        Database db(databasePath());
        QCOMPARE(db.integrity(), QStringList{"ok"});
        QCOMPARE(db.allRows(), before);
    }
    filler.release();
    {
        Database db(databasePath());
        QCOMPARE(db.integrity(), QStringList{"ok"});
        QCOMPARE(db.allRows(), before);
    }

    // The same connection writes again: the next minute closes into all three tables.
    errorSpy.clear();
    store.feedData(M + (kMinutes + 2) * 60 - 30, 50.0, 50.0, 1050.0);
    QVERIFY2(errorSpy.isEmpty(), qPrintable(texts(errorSpy).join('\n')));
    Database db(databasePath());
    QCOMPARE(db.integrity(), QStringList{"ok"});
    const QString minute = QString::number(store.lastTimestamp());
    for (const char* table : kTables)
        QCOMPARE(db.query(QByteArray("SELECT count(*) FROM ") + table +
                          " WHERE timestamp=" + minute.toLatin1() + ';'),
                 QStringList{"1"});
#else
    QSKIP("needs Linux mounts");
#endif
}

// An export onto a stick that fills up: every file that does not fit says why, and the earlier
// export's files stay as they were, with no partial file beside them.
void TestFullDisk::exportOntoFullDisk()
{
#ifdef Q_OS_LINUX
    CStatistic store;
    QVERIFY(store.init());
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        for (const char* table : kTables)
            QCOMPARE(sqlite3_exec(db,
                                  (QByteArray("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT "
                                              "i+1 FROM m WHERE i<2999) INSERT INTO ") +
                                   table + " SELECT " + QByteArray::number(M) +
                                   "+i*60,21.5,21.0,22.0 FROM m;")
                                      .constData(),
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
        sqlite3_close_v2(db);
    }
    const QString stick = m_dir->filePath("stick");
    QVERIFY(QDir().mkpath(stick));
    Tmpfs disk(stick, "size=64k,mode=0755");
    QVERIFY(disk.ok());
    const QByteArray earlier("timestamp, avg, min, max\n15/11/2023 03:44, 1.00, 1.00, 1.00\n");
    const QStringList names{"temperature_1min.csv", "humidity_1min.csv", "pressure_1min.csv"};
    for (const QString& name : names) {
        QFile file(QDir(stick).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    }

    QSignalSpy errors(&store, &CStatistic::errorMessage);
    QVERIFY(!store.exportData(stick));
    const QString full =
        QStringLiteral("Unable write file for data export. No space left on device");
    QCOMPARE(texts(errors), (QStringList{full, full, full}));
    for (const QString& name : names)
        QCOMPARE(readBytes(QDir(stick).filePath(name)), earlier);
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(QDir(stick).entryList(QDir::Files | QDir::Hidden, QDir::Name), sorted);
#else
    QSKIP("needs Linux mounts");
#endif
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
