// One poll (CUsbSensor::update) against a simulated sensor that answers at once, compared with
// a bare write-and-read of the same bytes on the same kind of pseudo-terminal.
#include "benchclock.h"
#include "sensor/cusbsensor.h"
#include "simulatedsensor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchClock::median;

// The reference: the command written and the reply line read with blocking waits.
double bareExchangeUs(const QString& aPort, const QByteArray& aCommand, int aRounds)
{
    QSerialPort port;
    port.setPortName(aPort);
    // A measured time cannot be negative, so -1 tells main that the port did not open.
    if (!port.open(QIODevice::ReadWrite))
        return -1;
    port.setBaudRate(QSerialPort::Baud115200);
    std::vector<double> times;
    for (int i = 0; i < aRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // QSerialPort only buffers the bytes here; with no event loop running, the blocking wait
        // below is what sends them.
        port.write(aCommand);
        port.waitForBytesWritten(500);
        QByteArray reply;
        // The reply may come in pieces, so they are gathered until a newline is seen; the 500 ms
        // limit applies to each wait, not to the whole reply.
        while (!reply.contains('\n') && port.waitForReadyRead(500))
            reply += port.readAll();
        times.push_back(timer.nsecsElapsed() / 1000.0);
    }
    return median(times);
}

double pollUs(const QString& aPort, int aRounds)
{
    CUsbSensor sensor;
    // Opening stays outside the timed rounds, so only update() is measured.
    if (!sensor.open(aPort))
        return -1;
    std::vector<double> times;
    for (int i = 0; i < aRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // One failed poll gives up the whole measurement, so the median never mixes in failed
        // rounds.
        if (!sensor.update())
            return -1;
        times.push_back(timer.nsecsElapsed() / 1000.0);
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    struct Case
    {
        const char* name;
        SimulatedSensor::Model model;
        QByteArray command;
    } cases[] = {
        {"JSON (GJSON)", SimulatedSensor::Model::SarvoJson, "GJSON\n"},
        {"per-quantity (GT, GH, GP)", SimulatedSensor::Model::SarvoLegacy, "GT\n"},
    };
    std::printf("poll round trip, median of %d rounds\n", rounds);
    for (const Case& c : cases) {
        SimulatedSensor sim(c.model);
        sim.setDrift(false);
        if (!sim.start()) {
            std::fprintf(stderr, "%s\n", sim.errorString().c_str());
            return 1;
        }
        const QString port = QString::fromStdString(sim.portPath());
        // The two measurements run one after the other because they share the port: the bare one's
        // QSerialPort closes on return, before pollUs opens it again.
        const double bare = bareExchangeUs(port, c.command, rounds);
        const double poll = pollUs(port, rounds);
        if (bare < 0 || poll < 0) {
            std::fprintf(stderr, "exchange failed\n");
            return 1;
        }
        // The per-quantity poll is three exchanges; compare it with three bare ones.
        const int exchanges = c.model == SimulatedSensor::Model::SarvoLegacy ? 3 : 1;
        // With a bare median of 100 us and a poll of 360 us, the per-quantity case prints 360 /
        // (100 * 3) = 1.20. The goal is only printed; missing it does not change the exit code.
        std::printf("  %-28s update %8.1f us   bare x%d %8.1f us   ratio %.2f (goal <= 1.50)\n",
                    c.name, poll, exchanges, bare * exchanges, poll / (bare * exchanges));
    }
    return 0;
}
