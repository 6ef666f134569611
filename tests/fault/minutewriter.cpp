// The writing half of the kill test: the real statistics and configuration stores in a given
// folder, fed as fast as they go. Samples advance five seconds at a time, so many minutes close
// per second, and the configuration is saved with a new value after every minute. Each line on
// standard output is written with one write call once the store has returned, so whatever the
// parent reads was on disk before the process died:
//   ready            both stores are open
//   minute <end>     the rows of the minute ending at <end> were written
//   config <n>       the configuration holding value number <n> was saved
//   error <text>     a store reported an error (the parent fails on it)
#include "common/appdirectory.h"
#include "config/cconfig.h"
#include "statistic/cstatistic.h"

#include <QCoreApplication>

#include <unistd.h>

#include "minutevalues.h"

namespace {

void say(const QByteArray& aLine)
{
    const QByteArray line = aLine + '\n';
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        say("error usage: minutewriter <folder> <first minute end> <first config number>");
        return 2;
    }
    AppDirectory::setOverride(args.at(1));
    const qint64 firstMinute = args.at(2).toLongLong();
    const qint64 firstConfig = args.at(3).toLongLong();

    CConfig config;
    config.setFilename(QString::fromLatin1(MinuteValues::kConfigName));
    CStatistic store;
    const auto report = [](const QString& aText) { say("error " + aText.toUtf8()); };
    QObject::connect(&config, &CConfig::errorMessage, report);
    QObject::connect(&store, &CStatistic::errorMessage, report);
    // The configuration left by the previous run must load; a torn file would fail here too.
    if (config.exists() && !config.load())
        return 1;
    if (!store.init())
        return 1;
    say("ready");

    qint64 configNumber = firstConfig;
    for (qint64 minute = 0; minute < MinuteValues::kMaxMinutesPerRun; ++minute) {
        const qint64 end = firstMinute + minute * 60;
        for (int sample = 0; sample < MinuteValues::kSamplesPerMinute; ++sample) {
            const MinuteValues::Sample values = MinuteValues::sample(end, sample);
            store.feedData(end - 55 + sample * 5, values.temperature, values.humidity,
                           values.pressure);
            // The first sample of a minute closes the one before it.
            if (sample == 0 && minute > 0)
                say("minute " + QByteArray::number(store.lastTimestamp()));
        }
        for (const auto& member : MinuteValues::configMembers(configNumber))
            config.setStringData(member.first, member.second);
        if (config.save())
            say("config " + QByteArray::number(configNumber));
        ++configNumber;
    }
    return 0;
}
