// A publisher connected to the broker on the given port, for a test to kill: prints the
// sensor's id once it is connected, then waits; with "quit" after the port it then ends as the
// program does when its window closes.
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
    const bool quit = argc > 2 && qstrcmp(argv[2], "quit") == 0;
    bool said = false;
    QObject::connect(&publisher, &CPublisher::statusChanged, [&publisher, &said, quit] {
        if (!publisher.isConnected() || said)
            return;
        said = true;
        std::printf("%s\n", qPrintable(publisher.sensorId()));
        std::fflush(stdout);
        if (quit)
            QTimer::singleShot(200, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    return app.exec();
}
