// The simulated sensor's scripted courses: the values between and beyond the points, the course
// text, the hand-back to fixed or drifting values, and the command-line option.
#include "simulatedsensor.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using CoursePoint = SimulatedSensor::CoursePoint;
using Course = std::vector<CoursePoint>;
// Registers the vector with Qt's meta-type system, so that a whole course can be a test-data
// column and be read back with QFETCH.
Q_DECLARE_METATYPE(Course)

namespace {

// Flattens a course to one line, so that two courses can be compared as text and a mismatch prints
// its points. Numbers take QString's default six significant digits, so 1.01325e5 gives 101325 but
// 101325.7 would give 101326; test values need to fit in six digits. An empty course gives "".
QString describe(const Course& aCourse)
{
    QStringList points;
    for (const CoursePoint& p : aCourse) {
        points << QStringLiteral("%1 %2 %3 %4")
                      .arg(p.seconds)
                      .arg(p.reading.temperature)
                      .arg(p.reading.humidity)
                      .arg(p.reading.pressure);
    }
    return points.join(QLatin1String("; "));
}

// The temperature in the sensor's JSON answer (a Sarvo answers "GJSON" with T, H and P).
double answeredTemperature(const std::string& aReply)
{
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(aReply)).object();
    // Text that is no JSON, or has no numeric T, gives NaN. NaN fails both bounds of the callers'
    // range checks, so a malformed answer cannot pass for a temperature.
    return reply.value(QStringLiteral("T")).toDouble(qQNaN());
}

// The first line the program printed (its port), or "" when none came within 5 s.
QString firstLine(QProcess& aProcess)
{
    // One deadline covers all the waits, so output arriving in pieces does not restart the five
    // seconds.
    const QDeadlineTimer deadline(5000);
    while (!aProcess.canReadLine()) {
        if (!aProcess.waitForReadyRead(int(deadline.remainingTime())))
            return QString();
    }
    // Trimming takes off the line end, so that the text can be opened as a path.
    return QString::fromLocal8Bit(aProcess.readLine()).trimmed();
}

// One command to the port at aPath and the line that comes back ("" when none within 5 s).
QByteArray ask(const QString& aPath, const QByteArray& aCommand)
{
    // O_NOCTTY keeps the opened terminal from becoming the test process's controlling terminal.
    const int fd = ::open(aPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return QByteArray();
    QByteArray reply;
    // A short write counts as a failure and leaves the reply empty.
    if (::write(fd, aCommand.constData(), size_t(aCommand.size())) == aCommand.size()) {
        QDeadlineTimer deadline(5000);
        char c = 0;
        pollfd pfd{fd, POLLIN, 0};
        // Reading byte by byte stops right after the newline, which stays in the reply. A timeout,
        // hang-up or read error also ends the loop, and what came until then is returned.
        while (c != '\n' && ::poll(&pfd, 1, int(deadline.remainingTime())) > 0 &&
               ::read(fd, &c, 1) == 1)
            reply += c;
    }
    ::close(fd);
    return reply;
}

} // namespace

// QtTest runs each slot once, or once for each row of the slot of the same name ending in _data.
// Every test makes its own sensor or program, so no state passes from one to the next.
class TestSensorSim : public QObject
{
    Q_OBJECT

private slots:
    void courseReading_data();
    void courseReading();
    void parseCourse_data();
    void parseCourse();
    void parseCourseRejects_data();
    void parseCourseRejects();
    void emptyCourseHandsBack_data();
    void emptyCourseHandsBack();
    void courseTimedFromTheCall();
    void commandLineCourse();
    void commandLineRejectsBadCourse();
    void driftStartsAtTheLevels();
};

// The three value columns hold the expected reading; courseReading() compares against them by
// column name.
void TestSensorSim::courseReading_data()
{
    QTest::addColumn<Course>("course");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<double>("pressure");

    // Up from 20 °C over ten seconds, a step down at 10 s, then up again until 20 s.
    const Course course = {{0, {20, 40, 100000}},
                           {10, {30, 60, 101000}},
                           {10, {10, 50, 99000}},
                           {20, {15, 55, 99500}}};
    QTest::newRow("before the start") << course << -5.0 << 20.0 << 40.0 << 100000.0;
    QTest::newRow("at the first point") << course << 0.0 << 20.0 << 40.0 << 100000.0;
    // 2.5 s of the 10 s segment is a quarter: 20 + 0.25 × 10 = 22.5, 40 + 0.25 × 20 = 45 and
    // 100000 + 0.25 × 1000 = 100250.
    QTest::newRow("a quarter of the way") << course << 2.5 << 22.5 << 45.0 << 100250.0;
    QTest::newRow("halfway") << course << 5.0 << 25.0 << 50.0 << 100500.0;
    // Two points share 10 s and the later one counts, so the temperature is 10, not 30. The span
    // between them is zero, so it cannot be interpolated over.
    QTest::newRow("at the step") << course << 10.0 << 10.0 << 50.0 << 99000.0;
    QTest::newRow("after the step") << course << 15.0 << 12.5 << 52.5 << 99250.0;
    QTest::newRow("at the end") << course << 20.0 << 15.0 << 55.0 << 99500.0;
    QTest::newRow("long after the end") << course << 1e6 << 15.0 << 55.0 << 99500.0;

    const Course late = {{30, {-5, 80, 95000}}, {40, {-15, 90, 96000}}};
    // 10 s lies before the first point at 30 s, so that point's values are held rather than
    // extrapolated backwards.
    QTest::newRow("late start, below zero") << late << 10.0 << -5.0 << 80.0 << 95000.0;
    // A quarter of the segment from 30 s to 40 s, with a negative slope: -5 + 0.25 × (-10) = -7.5.
    QTest::newRow("falling below zero") << late << 32.5 << -7.5 << 82.5 << 95250.0;

    // A single point has no segment to interpolate in; its values hold on both sides of it.
    const Course single = {{5, {18, 35, 102000}}};
    QTest::newRow("one point, before it") << single << 0.0 << 18.0 << 35.0 << 102000.0;
    QTest::newRow("one point, after it") << single << 60.0 << 18.0 << 35.0 << 102000.0;
}

void TestSensorSim::courseReading()
{
    QFETCH(Course, course);
    QFETCH(double, seconds);

    const SimulatedSensor::Reading reading = SimulatedSensor::courseReading(course, seconds);
    // QTEST fetches the expected value from the named column and compares doubles with Qt's
    // relative tolerance, not bit for bit.
    QTEST(reading.temperature, "temperature");
    QTEST(reading.humidity, "humidity");
    QTEST(reading.pressure, "pressure");
}

void TestSensorSim::parseCourse_data()
{
    QTest::addColumn<QString>("text");
    // The expected points are written in the form describe() gives, so 2.15e1 in the text appears
    // here as 21.5.
    QTest::addColumn<QString>("points");

    QTest::newRow("plain") << "0 21 45 101325\n60 25.5 50 101000\n"
                           << "0 21 45 101325; 60 25.5 50 101000";
    QTest::newRow("comments and blank lines")
        << "# a warm afternoon\n\n0 21 45 101325  # start\n   \n# more\n60 25 50 101000"
        << "0 21 45 101325; 60 25 50 101000";
    QTest::newRow("tabs, CRLF, signs and exponents")
        << "0\t-3.5\t45\t1.01325e5\r\n+90\t2.15e1\t50\t101000\r\n"
        << "0 -3.5 45 101325; 90 21.5 50 101000";
    // Equal times are accepted, as a step needs them; a time that goes back is rejected in
    // parseCourseRejects().
    QTest::newRow("a step: two points at one time")
        << "0 21 45 101325\n10 21 45 101325\n10 35 45 101325\n"
        << "0 21 45 101325; 10 21 45 101325; 10 35 45 101325";
    // Text without points is a valid, empty course, not an error.
    QTest::newRow("comments only") << "# nothing yet\n\n"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSensorSim::parseCourse()
{
    QFETCH(QString, text);

    // The course starts with a point of its own, so the test shows that parsing replaces the old
    // points instead of adding to them, even where the result is empty.
    Course course = {{99, {1, 2, 3}}};
    std::string error;
    QVERIFY2(SimulatedSensor::parseCourse(text.toStdString(), course, error), error.c_str());
    QTEST(describe(course), "points");
}

void TestSensorSim::parseCourseRejects_data()
{
    QTest::addColumn<QString>("text");
    // The start of the expected error text, which names the faulty line counted from 1.
    QTest::addColumn<QString>("line");

    const QString good = QStringLiteral("0 21 45 101325\n");
    QTest::newRow("three numbers") << good + "10 21 45\n"
                                   << "line 2:";
    QTest::newRow("five numbers") << good + "10 21 45 101325 7\n"
                                  << "line 2:";
    QTest::newRow("a word") << "0 warm 45 101325\n"
                            << "line 1:";
    QTest::newRow("decimal comma") << "0 21,5 45 101325\n"
                                   << "line 1:";
    QTest::newRow("text stuck to a number") << "0 21 45 101325hPa\n"
                                            << "line 1:";
    QTest::newRow("not a number") << "0 nan 45 101325\n"
                                  << "line 1:";
    // 1e999 is beyond the largest double, about 1.8e308.
    QTest::newRow("out of range") << "0 21 45 1e999\n"
                                  << "line 1:";
    QTest::newRow("negative time") << "-1 21 45 101325\n"
                                   << "line 1:";
    // Comments and blank lines count: the good line is 1, the 10 s point 2, the comment 3, the
    // blank 4 and the 5 s point 5. Its time is still checked against the 10 s point before them.
    QTest::newRow("time going back, counted with comments")
        << good + "10 22 45 101325\n# back\n\n5 23 45 101325\n"
        << "line 5:";
}

void TestSensorSim::parseCourseRejects()
{
    QFETCH(QString, text);
    QFETCH(QString, line);

    // A rejected text must leave the caller's course as it was, even when the lines before the
    // faulty one were good.
    const Course before = {{99, {1, 2, 3}}};
    Course course = before;
    std::string error;
    QVERIFY(!SimulatedSensor::parseCourse(text.toStdString(), course, error));
    QVERIFY2(QString::fromStdString(error).startsWith(line), error.c_str());
    QCOMPARE(describe(course), describe(before));
}

void TestSensorSim::emptyCourseHandsBack_data()
{
    QTest::addColumn<bool>("drift");
    // Both bounds are inclusive, so equal bounds demand that exact temperature.
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");

    // The drift stays within 4.3 °C of the fixed 10 °C, so never reaches the course's 2.5 °C.
    QTest::newRow("fixed") << false << 10.0 << 10.0;
    QTest::newRow("drifting") << true << 5.7 << 14.3;
}

void TestSensorSim::emptyCourseHandsBack()
{
    QFETCH(bool, drift);
    QFETCH(double, lowest);
    QFETCH(double, highest);

    SimulatedSensor sensor;
    sensor.setReading({10, 20, 30000});
    sensor.setDrift(drift);
    // One point at 0 s is held for as long as the course runs, so the exact bytes below do not
    // depend on how fast the test is. They also show that the course overrides both the fixed
    // reading and the drift.
    sensor.setCourse({{0, {2.5, 55, 90000}}});
    QCOMPARE(QByteArray::fromStdString(sensor.replyFor("GJSON")),
             QByteArray("{\"T\":2.50,\"H\":55.00,\"P\":90000.00}\n"));

    // An empty course ends the script; the reading and drift set before it must still be in force.
    sensor.setCourse({});
    const double temperature = answeredTemperature(sensor.replyFor("GJSON"));
    QVERIFY2(temperature >= lowest && temperature <= highest,
             qPrintable(QString::number(temperature)));
}

void TestSensorSim::courseTimedFromTheCall()
{
    // One degree a second from 0 °C: the answer cannot be ahead of the time since the call. A
    // course timed from anything earlier (the clock's epoch) would answer the held 3600 °C.
    SimulatedSensor sensor;
    QElapsedTimer sinceCall;
    // Started before setCourse() and read after the reply, so the measured time is no shorter than
    // the time the course has run.
    sinceCall.start();
    sensor.setCourse({{0, {0, 50, 100000}}, {3600, {3600, 50, 100000}}});
    const double temperature = answeredTemperature(sensor.replyFor("GJSON"));
    const double seconds = sinceCall.nsecsElapsed() / 1e9;

    // The 0.005 allows for the answer's two decimals: rounding can raise a value by up to half a
    // hundredth.
    QVERIFY2(temperature >= 0 && temperature <= seconds + 0.005,
             qPrintable(QStringLiteral("%1 °C after %2 s").arg(temperature).arg(seconds)));
}

void TestSensorSim::commandLineCourse()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("course.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# held from the start\n0 -4.25 61.5 98765.5\n");
    // Closing writes out the buffered text before the other process reads the file.
    file.close();

    QProcess sim;
    sim.start(QStringLiteral(SENSOR_SIM), {QStringLiteral("--course"), file.fileName()});
    const QString port = firstLine(sim);
    QVERIFY2(!port.isEmpty(), "the simulated sensor names its port");
    const QByteArray reply = ask(port, "GJSON\n");
    // The program is stopped before its reply is compared, so a wrong reply does not end the test
    // with it still running.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    QCOMPARE(reply, QByteArray("{\"T\":-4.25,\"H\":61.50,\"P\":98765.50}\n"));
}

void TestSensorSim::commandLineRejectsBadCourse()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("course.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0 21 45 101325\n30 22 warm 101325\n");
    file.close();

    QProcess sim;
    sim.start(QStringLiteral(SENSOR_SIM), {QStringLiteral("--course"), file.fileName()});
    // Nothing asks the program to stop here: it has to give up by itself on the bad course.
    QVERIFY(sim.waitForFinished(5000));

    QCOMPARE(sim.exitCode(), 2);
    // Empty output means that no port was announced, so a caller waiting for the first line is not
    // led to a sensor without its course.
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    QVERIFY2(sim.readAllStandardError().contains("line 2:"), "the error names the bad line");
}

// A drifting sensor starts at the levels it was given: the demo starts it at the last stored
// minute, so that the history goes on without a step.
void TestSensorSim::driftStartsAtTheLevels()
{
    SimulatedSensor sensor(SimulatedSensor::Model::SarvoJson);
    sensor.setReading({17.25, 61.5, 99800.0});
    sensor.setDrift(true);
    const QJsonObject first =
        QJsonDocument::fromJson(QByteArray::fromStdString(sensor.replyFor("GJSON"))).object();
    // The tolerances leave room for a little drift before the first answer. A missing key would
    // read as 0, far outside all three.
    QVERIFY(qAbs(first.value("T").toDouble() - 17.25) < 0.1);
    QVERIFY(qAbs(first.value("H").toDouble() - 61.5) < 0.3);
    QVERIFY(qAbs(first.value("P").toDouble() - 99800.0) < 10.0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in this
// source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSensorSim)
#include "tst_sensorsim.moc"
