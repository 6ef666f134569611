// Fills a new statistics database with generated minutes for the demo: a daily swing of
// temperature and humidity, slow weather in the pressure, a little noise, and one evening
// when the computer was off. The minutes end at the current minute, so that the minutes the
// application stores next continue them. An existing database is never touched.
#include "common/appdirectory.h"
#include "sqlite/database.h"
#include "sqlite/statement.h"
#include "statistic/cstatistic.h"
#include "statistic/statisticrules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDay = 86400.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Options
{
    int days = 7;
    bool pressure = true;
    double temperatureShift = 0; // degrees added to every temperature (a cellar, an attic)
    unsigned seed = 20261215;    // another seed, other weather and noise
    QString directory;
};

struct Minute
{
    double avg;
    double min;
    double max;
};

void usage(const char* aProgram)
{
    std::printf("Usage: %s [--days N] [--no-pressure] [--shift C] [--seed N] DIRECTORY\n"
                "  Creates DIRECTORY/statistic.sqlite3 (and DIRECTORY) with N days (default 7)\n"
                "  of generated minutes up to now. Refuses when that file exists already.\n"
                "  --no-pressure  pressure rows without values, as from a sensor without one\n"
                "  --shift C      C degrees added to every temperature\n"
                "  --seed N       another course of the weather and the noise\n",
                aProgram);
}

bool parse(int argc, char** argv, Options& aOptions)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc)
            aOptions.days = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-pressure") == 0)
            aOptions.pressure = false;
        else if (std::strcmp(argv[i], "--shift") == 0 && i + 1 < argc)
            aOptions.temperatureShift = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            aOptions.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (argv[i][0] != '-' && aOptions.directory.isEmpty())
            aOptions.directory = QString::fromLocal8Bit(argv[i]);
        else
            return false;
    }
    return !aOptions.directory.isEmpty() && aOptions.days > 0 && aOptions.days <= 3660;
}

// Position in the local day, 0..1, of the minute that ends at aTimestamp.
double dayFraction(qint64 aTimestamp)
{
    const QTime time = QDateTime::fromSecsSinceEpoch(aTimestamp - 30).time();
    return time.msecsSinceStartOfDay() / (kDay * 1000.0);
}

// A minute's average with the spread of the samples inside it.
Minute minute(double aValue, double aSpread, std::mt19937& aRandom)
{
    std::uniform_real_distribution<double> spread(0.2 * aSpread, aSpread);
    return {aValue, aValue - spread(aRandom), aValue + spread(aRandom)};
}

class Generator
{
public:
    Generator(unsigned aSeed, double aShift) : m_random(aSeed), m_shift(aShift) {}

    Minute temperature(qint64 t)
    {
        // Coolest around five in the morning, warmest in the afternoon, and weather that
        // changes over a few days.
        const double day = std::sin(2 * kPi * (dayFraction(t) - 0.46));
        m_drift = 0.995 * m_drift + m_noise(m_random) * 0.03;
        const double value = 21.0 + m_shift + 2.2 * day +
                             1.1 * std::sin(2 * kPi * t / (3.3 * kDay)) + m_drift +
                             m_noise(m_random) * 0.08;
        return minute(value, 0.25, m_random);
    }

    Minute humidity(const Minute& aTemperature)
    {
        m_humidityDrift = 0.997 * m_humidityDrift + m_noise(m_random) * 0.08;
        return minute(45.0 - 2.6 * (aTemperature.avg - m_shift - 21.0) + m_humidityDrift +
                          m_noise(m_random) * 0.3,
                      0.8, m_random);
    }

    Minute pressure(qint64 t)
    {
        const double weather = 7.0 * std::sin(2 * kPi * t / (4.1 * kDay)) +
                               2.5 * std::sin(2 * kPi * t / (1.7 * kDay) + 1.0) +
                               0.4 * std::sin(4 * kPi * t / kDay);
        return minute(1013.25 + weather + m_noise(m_random) * 0.05, 0.12, m_random);
    }

private:
    std::mt19937 m_random;
    double m_shift;
    std::normal_distribution<double> m_noise{0.0, 1.0};
    double m_drift = 0;
    double m_humidityDrift = 0;
};

void insert(const Sqlite::Database& aDatabase, const char* aTable, qint64 aTimestamp,
            const Minute& aValues)
{
    Sqlite::Statement insert(aDatabase, QByteArray("INSERT INTO ") + aTable +
                                            " (timestamp,avg,min,max) VALUES (?,?,?,?);");
    insert.bind(1, aTimestamp);
    const double values[] = {aValues.avg, aValues.min, aValues.max};
    for (int i = 0; i < 3; ++i) {
        const double stored = StatisticRules::storedValue(values[i]);
        if (std::isnan(stored))
            insert.bindNull(i + 2);
        else
            insert.bind(i + 2, stored);
    }
    insert.exec();
}

// Returns the number of minutes written per table.
qint64 fill(const Sqlite::Database& aDatabase, const Options& aOptions)
{
    const qint64 last = QDateTime::currentSecsSinceEpoch() / 60 * 60;
    const qint64 first = last - qint64(aOptions.days) * 1440 * 60 + 60;
    // The computer was off one evening, two and a half days ago, for three hours.
    const qint64 offFrom = last - qint64(60) * 3600;
    const qint64 offTo = offFrom + 3 * 3600;
    Generator generator(aOptions.seed, aOptions.temperatureShift);
    qint64 rows = 0;
    for (qint64 t = first; t <= last; t += 60) {
        const Minute temperature = generator.temperature(t);
        const Minute humidity = generator.humidity(temperature);
        const Minute pressure =
            aOptions.pressure ? generator.pressure(t) : Minute{kNaN, kNaN, kNaN};
        if (t > offFrom && t <= offTo)
            continue;
        insert(aDatabase, "temperature_1min", t, temperature);
        insert(aDatabase, "humidity_1min", t, humidity);
        insert(aDatabase, "pressure_1min", t, pressure);
        ++rows;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        usage(argv[0]);
        return 2;
    }
    const QString path = QDir(options.directory).filePath(QStringLiteral("statistic.sqlite3"));
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s exists already; left as it is.\n", qPrintable(path));
        return 1;
    }
    // The store itself creates the file, so that the schema is the application's own.
    if (!QDir().mkpath(options.directory)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(options.directory));
        return 1;
    }
    AppDirectory::setOverride(options.directory);
    {
        CStatistic store;
        if (!store.init())
            return 1;
    }
    Sqlite::Database database;
    if (database.connect(path.toUtf8(), SQLITE_OPEN_READWRITE) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    try {
        database.exec("BEGIN;");
        const qint64 rows = fill(database, options);
        database.exec("COMMIT;");
        std::printf("%s: %lld generated minutes per table\n", qPrintable(path), rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
