// A publisher connected to the broker on the given port, for a test to kill: prints the
// sensor's id once it is connected, then waits.
#include "publish/cpublisher.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    CPublisher publisher;
    publisher.configure(QVariantMap{{"enabled", true},
                                    {"host", "127.0.0.1"},
                                    {"port", QString::fromLatin1(argv[1]).toInt()},
                                    {"topicPrefix", "tw"},
                                    {"discoveryPrefix", "ha"}});
    publisher.sensorConnected("/dev/pts/probe", "Sarvo PTH-1", "V2,00", true, true, true);
    QObject::connect(&publisher, &CPublisher::statusChanged, [&publisher] {
        if (publisher.isConnected()) {
            std::printf("%s\n", qPrintable(publisher.sensorId()));
            std::fflush(stdout);
        }
    });
    return app.exec();
}
