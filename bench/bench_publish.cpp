// Publishing beside the polls: one poll plus its state message to a real broker, against the
// poll alone; and the longest stall of the event loop (which draws the window's frames) while
// the broker cannot be reached, against the same loop with publishing off.
#include "benchclock.h"
#include "publish/brokerfixture.h"
#include "publish/cpublisher.h"
#include "sensor/cusbsensor.h"
#include "simulatedsensor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchClock::median;

void spin(int aMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < aMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Polls with and without their state message, alternating, so that both meet the same load
// of the machine; the medians of each, in microseconds.
bool pollUs(CUsbSensor& aSensor, CPublisher& aPublisher, int aRounds, double& aOn, double& aOff)
{
    std::vector<double> on, off;
    for (int i = 0; i < 2 * aRounds; ++i) {
        const bool publishing = i % 2 == 1;
        QElapsedTimer timer;
        timer.start();
        if (!aSensor.update())
            return false;
        if (publishing)
            aPublisher.publishState(1797401100 + i * 5, aSensor.temperature(), aSensor.humidity(),
                                    aSensor.pressure() / 100);
        (publishing ? on : off).push_back(timer.nsecsElapsed() / 1000.0);
        // What a poll leaves behind is done before the next one, as between two real polls.
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    aOn = median(on);
    aOff = median(off);
    return true;
}

// The longest time between two ticks of a 5 ms timer over aMs, with aPublisher (if any)
// sending a state every 100 ms.
double longestGapMs(CPublisher* aPublisher, int aMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, (now - last) / 1e6);
        last = now;
    });
    QTimer state;
    state.setInterval(100);
    int n = 0;
    QObject::connect(&state, &QTimer::timeout, [&] {
        if (aPublisher)
            aPublisher->publishState(1797401100 + 5 * n++, 21.5, 45.0, 1013.25);
    });
    tick.start();
    state.start();
    spin(aMs);
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool brief = argc > 1 && QByteArray(argv[1]) == "--short";
    const int rounds = brief ? 20 : 300;
    const int gapMs = brief ? 1000 : 5000;

    BrokerFixture broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start: %s\n", qPrintable(broker.error()));
        return 1;
    }
    const int port = broker.port();
    SimulatedSensor sim(SimulatedSensor::Model::SarvoJson);
    sim.setDrift(false);
    if (!sim.start())
        return 1;
    CUsbSensor sensor;
    if (!sensor.open(QString::fromStdString(sim.portPath())))
        return 1;
    CPublisher publisher;
    publisher.configure(QVariantMap{{"enabled", true}, {"host", "127.0.0.1"}, {"port", port}});
    publisher.sensorConnected("bench", "Sarvo PTH-1", "V2,00", true, true, true);
    for (int i = 0; i < 100 && !publisher.isConnected(); ++i)
        spin(50);
    if (!publisher.isConnected()) {
        std::fprintf(stderr, "no connection to the broker: %s\n", qPrintable(publisher.status()));
        return 1;
    }
    double on = 0, off = 0;
    if (!pollUs(sensor, publisher, rounds, on, off))
        return 1;
    std::printf("poll round trip, median of %d rounds\n", rounds);
    std::printf("  publishing on %8.1f us   off %8.1f us   ratio %.2f (goal <= 1.20)\n", on, off,
                on / off);

    // Unreachable: a port where nothing listens, and a name that does not exist.
    publisher.sensorStopped();
    broker.stop();
    const double quiet = longestGapMs(nullptr, gapMs);
    publisher.configure(QVariantMap{{"enabled", true}, {"host", "127.0.0.1"}, {"port", port}});
    publisher.sensorConnected("bench", "Sarvo PTH-1", "V2,00", true, true, true);
    const double refused = longestGapMs(&publisher, gapMs);
    publisher.configure(QVariantMap{{"enabled", true}, {"host", "broker.invalid"}, {"port", port}});
    const double unknown = longestGapMs(&publisher, gapMs);
    std::printf("longest event-loop gap over %d ms (a 5 ms timer), broker unreachable\n", gapMs);
    std::printf("  connection refused %6.1f ms   unknown host %6.1f ms   publishing off %6.1f ms "
                "(goal <= 20 ms)\n",
                refused, unknown, quiet);
    return 0;
}
