// A publisher connected to the broker on the given port, for a test to kill: prints the
// sensor's id once it is connected, then waits; with "quit" after the port it then ends as the
// program does when its window closes. With "store <folder>" it records into a store in that
// folder, as the program does: each line "feed <timestamp> <t> <h> <p>" on standard input is a
// sample, and each minute the store writes is printed as "stored <timestamp>" once the
// publisher has it.
#include "common/appdirectory.h"
#include "publish/cpublisher.h"
#include "statistic/cstatistic.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void say(const QString& aLine)
{
    std::printf("%s\n", qPrintable(aLine));
    std::fflush(stdout);
}

// Feeds the samples of standard input to aStore, line by line.
void feedFromInput(CStatistic& aStore, QObject& aOwner)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &aOwner);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, &aOwner, [&aStore, buffer, notifier] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        buffer->append(chunk, int(got));
        int end;
        while ((end = buffer->indexOf('\n')) >= 0) {
            const QList<QByteArray> words = buffer->left(end).split(' ');
            buffer->remove(0, end + 1);
            if (words.size() == 5 && words[0] == "feed")
                aStore.feedData(words[1].toLongLong(), words[2].toDouble(), words[3].toDouble(),
                                words[4].toDouble());
        }
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool store = argc > 3 && qstrcmp(argv[2], "store") == 0;
    if (store)
        AppDirectory::setOverride(QString::fromLocal8Bit(argv[3]));
    CPublisher publisher;
    CStatistic statistic;
    if (store) {
        if (!statistic.init())
            return 3;
        QObject::connect(&statistic, &CStatistic::minuteStored, &publisher,
                         &CPublisher::minuteStored);
        QObject::connect(
            &statistic, &CStatistic::minuteStored, &app, [](const QVariantMap& aMinute) {
                say(QStringLiteral("stored %1").arg(aMinute.value("timestamp").toLongLong()));
            });
        feedFromInput(statistic, app);
    }
    publisher.configure(QVariantMap{{"enabled", true},
                                    {"host", "127.0.0.1"},
                                    {"port", QString::fromLatin1(argv[1]).toInt()},
                                    {"topicPrefix", "tw"},
                                    {"discoveryPrefix", "ha"}});
    publisher.sensorConnected("/dev/pts/probe", "Sarvo PTH-1", "V2,00", true, true, true);
    // "other <key> <name>": another sensor recording beside the main, on a connection of its own.
    const bool other = argc > 4 && qstrcmp(argv[2], "other") == 0;
    if (other) {
        FedSensor row;
        row.key = QString::fromLocal8Bit(argv[3]);
        row.name = QString::fromLocal8Bit(argv[4]);
        row.model = QStringLiteral("Pellion TH-2");
        row.state = QStringLiteral("recording");
        publisher.setOtherSensors({row}, QStringLiteral("Main"));
    }
    const bool quit = argc > 2 && qstrcmp(argv[2], "quit") == 0;
    bool said = false;
    QObject::connect(&publisher, &CPublisher::statusChanged, [&publisher, &said, quit] {
        if (!publisher.isConnected() || said)
            return;
        said = true;
        say(publisher.sensorId());
        for (const QString& key : publisher.otherKeys())
            say(key);
        if (quit)
            QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    return app.exec();
}
