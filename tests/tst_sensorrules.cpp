// Direct checks of the pure protocol rules: reply assembly, negative-number repair,
// identification and the version rule.
#include "sensor/sensorrules.h"
#include "simulatedsensor.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

// Calls the protocol rules as plain functions on texts and buffers, with no port or device
// involved. Most tests take one rule alone. The last one joins three steps in the order a reading
// needs them: the simulator prints a number, fixNegative repairs it in place and parseNumber turns
// it into a value. Tests that pass a char buffer size it with kReplySize, so the limits checked
// here are those of a real reply.
class TestSensorRules : public QObject
{
    Q_OBJECT

private slots:
    void fixNegative_data();
    void fixNegative();
    void fixNegativeNeverOverflowsBuffer();
    void parseNumber_data();
    void parseNumber();
    void parseNumberIgnoresProcessLocale();
    void readJsonReading_data();
    void readJsonReading();
    void assembly_data();
    void assembly();
    void copyReplyCuts();
    void cleanText_data();
    void cleanText();
    void compareVersion_data();
    void compareVersion();
    void identify_data();
    void identify();
    void commandLine();
    void simulatorNumbersRepairToTheirValue_data();
    void simulatorNumbersRepairToTheirValue();
};

// The rows follow one rule. A minus in the whole part or in the fraction makes the number
// negative; both parts are read as integers, one is added to the fraction as hundredths, and the
// result is printed with two digits. Text without a minus is left as it is, its line feed
// included.
void TestSensorRules::fixNegative_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("positive stays") << QByteArray("23.50") << QByteArray("23.50");
    QTest::newRow("pressure stays") << QByteArray("101325.25\n") << QByteArray("101325.25\n");
    QTest::newRow("empty stays") << QByteArray("") << QByteArray("");
    QTest::newRow("plain negative") << QByteArray("-12.34") << QByteArray("-12.35");
    // The 5 counts as five hundredths and not as five tenths: 5 + 1 = 6 gives -0.06.
    QTest::newRow("minus in fraction") << QByteArray("0.-5") << QByteArray("-0.06");
    QTest::newRow("both signs") << QByteArray("-1.-50") << QByteArray("-1.51");
    QTest::newRow("leading point") << QByteArray(".-5") << QByteArray("-0.06");
    QTest::newRow("positive whole, negative fraction")
        << QByteArray("12.-5") << QByteArray("-12.06");
    // Without a point the fraction is 0, and the added hundredth still applies.
    QTest::newRow("no point") << QByteArray("-3") << QByteArray("-3.01");
    // A repaired number is written anew, so its line feed is gone.
    QTest::newRow("with line feed") << QByteArray("-0.07\n") << QByteArray("-0.08");
    // Hundredths that reach 100 carry into the whole part.
    QTest::newRow("-.99 carries") << QByteArray("-2.-99") << QByteArray("-3.00");
    QTest::newRow("-0.-99 carries") << QByteArray("-0.-99") << QByteArray("-1.00");
    QTest::newRow("99 without minus in fraction") << QByteArray("-5.99") << QByteArray("-6.00");
    QTest::newRow("98 does not carry") << QByteArray("-2.-98") << QByteArray("-2.99");
    // 345 + 1 = 346 hundredths: 3 carry into the whole part, 1 + 3 = 4, and 46 remain.
    QTest::newRow("three fraction digits") << QByteArray("-1.345") << QByteArray("-4.46");
    // Both parts are missing and count as 0, which leaves the added hundredth.
    QTest::newRow("lone minus") << QByteArray("-") << QByteArray("-0.01");
    QTest::newRow("leading blanks") << QByteArray("  -4.20") << QByteArray("-4.21");
    // The first point splits the number, so the fraction reads as 5 and the 7 after the second
    // point is dropped.
    QTest::newRow("point is first char, second point used only after it")
        << QByteArray("-.5.7") << QByteArray("-0.06");
    // Long digit strings are clamped to the int range instead of overflowing.
    QTest::newRow("huge whole part")
        << QByteArray("-99999999999999999999.5") << QByteArray("-2147483648.06");
    // The hundredths come to 2147483649, so 21474836 carry and 49 remain; 2147483648 + 21474836 =
    // 2168958484. Both sums are beyond a 32-bit int and need a wider type.
    QTest::newRow("int min") << QByteArray("-2147483648.-2147483648")
                             << QByteArray("-2168958484.49");
    QTest::newRow("int max") << QByteArray("2147483647.-2147483647")
                             << QByteArray("-2168958483.48");
}

void TestSensorRules::fixNegative()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    char buffer[SensorRules::kReplySize] = {};
    // Copies no terminator; the zeros the buffer was filled with end the string.
    std::memcpy(buffer, input.constData(), size_t(input.size()));
    SensorRules::fixNegative(buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer), expected);
}

// Fills the buffer to its last byte, leaving no room to grow. The nines are clamped to the int
// limit, and as there is no point, only the added hundredth follows.
void TestSensorRules::fixNegativeNeverOverflowsBuffer()
{
    char buffer[SensorRules::kReplySize];
    std::memset(buffer, '9', sizeof buffer - 1);
    buffer[0] = '-';
    buffer[sizeof buffer - 1] = '\0';
    SensorRules::fixNegative(buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer), QByteArray("-2147483648.01"));
}

void TestSensorRules::parseNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("plain") << QByteArray("1013.25") << 1013.25;
    QTest::newRow("line feed") << QByteArray("23.50\n") << 23.5;
    QTest::newRow("negative") << QByteArray("-0.08") << -0.08;
    QTest::newRow("leading space") << QByteArray("  7.5") << 7.5;
    // Text without a number reads as 0.0, so a caller cannot tell it from a measured zero.
    QTest::newRow("no digits") << QByteArray("abc") << 0.0;
    // Reading stops at the first character that cannot belong to the number and keeps what came
    // before.
    QTest::newRow("trailing text") << QByteArray("12.5xyz") << 12.5;
    QTest::newRow("empty") << QByteArray("") << 0.0;
}

void TestSensorRules::parseNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QCOMPARE(SensorRules::parseNumber(text.constData()), expected);
}

void TestSensorRules::parseNumberIgnoresProcessLocale()
{
    // A locale with a decimal comma must not turn 23.50 into 23.
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // setlocale returns null and changes nothing when a locale is not installed, so a second one
    // with a decimal comma is tried.
    if (!set)
        set = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    if (!set)
        QSKIP("no locale with a decimal comma is installed");
    const double value = SensorRules::parseNumber("23.50");
    // Goes back to "C" before the comparison, because a failing QCOMPARE leaves the function at
    // once and would leave the comma in force for the tests after it.
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(value, 23.5);
}

void TestSensorRules::readJsonReading_data()
{
    const double none = std::numeric_limits<double>::quiet_NaN(); // the reading stays as it was
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<double>("pressure");

    QTest::newRow("all three") << QByteArray("{\"T\":21.50,\"H\":45.00,\"P\":101325.00}\n") << true
                               << 21.5 << 45.0 << 101325.0;
    QTest::newRow("no pressure") << QByteArray("{\"T\":-3.25,\"H\":60.5}\n") << true << -3.25
                                 << 60.5 << none;
    // A member that is present but not a number overwrites its reading with 0; only an absent one
    // leaves the reading alone.
    QTest::newRow("string value gives 0")
        << QByteArray("{\"T\":\"21.5\",\"H\":45.25}\n") << true << 0.0 << 45.25 << none;
    QTest::newRow("null value gives 0")
        << QByteArray("{\"P\":null}") << true << none << none << 0.0;
    // An array is valid JSON, so the result is true although nothing was stored. True alone does
    // not mean that there are new values.
    QTest::newRow("array stores nothing")
        << QByteArray("[21.5,45.0]\n") << true << none << none << none;
    // Member names are matched by case: "t" is not "T".
    QTest::newRow("other members ignored")
        << QByteArray(" {\"t\":1,\"X\":2} \r\n") << true << none << none << none;
    QTest::newRow("cut off") << QByteArray("{\"T\":21.5,\"H\":\n") << false << none << none << none;
    QTest::newRow("empty") << QByteArray("") << false << none << none << none;
    // The object is complete, but text after it makes the whole reply invalid, so even its T is
    // not stored.
    QTest::newRow("text after the object")
        << QByteArray("{\"T\":1}\nXYZ") << false << none << none << none;
}

void TestSensorRules::readJsonReading()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(double, temperature);
    QFETCH(double, humidity);
    QFETCH(double, pressure);

    // Starts all three readings as NaN, a value JSON numbers cannot give, so a reading that was
    // not touched can be recognised afterwards.
    const double before = std::numeric_limits<double>::quiet_NaN();
    double read[3] = {before, before, before};
    QCOMPARE(SensorRules::readJsonReading(reply.constData(), read[0], read[1], read[2]), ok);
    const double expected[3] = {temperature, humidity, pressure};
    for (int i = 0; i < 3; ++i) {
        // NaN is not equal to itself, hence isnan. The message holds the index of the failing
        // reading: 0 temperature, 1 humidity, 2 pressure.
        if (std::isnan(expected[i]))
            QVERIFY2(std::isnan(read[i]), qPrintable(QString::number(i)));
        else
            QCOMPARE(read[i], expected[i]);
    }
}

void TestSensorRules::assembly_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("completeAfter"); // index of the chunk that completes, -1 never
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("one chunk") << QList<QByteArray>{"Sarvo PTH-1\n"} << 0
                               << QByteArray("Sarvo PTH-1\n");
    QTest::newRow("split") << QList<QByteArray>{"Pel", "lion T", "H-2\n"} << 2
                           << QByteArray("Pellion TH-2\n");
    QTest::newRow("text after line feed stays")
        << QList<QByteArray>{"V2,00\nXYZ"} << 0 << QByteArray("V2,00\nXYZ");
    // The length is given because a QByteArray made from the bare literal would end at the zero.
    // The line feed behind the zero is dropped with the rest of the chunk, so the reply does not
    // complete.
    QTest::newRow("nul drops rest of chunk incl. line feed")
        << QList<QByteArray>{QByteArray("Sa\0rvo\n", 7)} << -1 << QByteArray("Sa");
    // Only the rest of that chunk is lost. The next one joins on to "Sa" and its line feed
    // completes "Sarvo".
    QTest::newRow("nul in first chunk, line feed later")
        << QList<QByteArray>{QByteArray("Sa\0xx", 5), "rvo\n"} << 1 << QByteArray("Sarvo\n");
    QTest::newRow("no line feed") << QList<QByteArray>{"12.5", "0"} << -1 << QByteArray("12.50");
    QTest::newRow("carriage return kept")
        << QList<QByteArray>{"V2,09\r\n"} << 0 << QByteArray("V2,09\r\n");
}

void TestSensorRules::assembly()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, completeAfter);
    QFETCH(QByteArray, reply);

    QString text;
    int completedAt = -1;
    for (int i = 0; i < chunks.size(); ++i) {
        // The text grows from call to call, and true means that a line feed has arrived. The loop
        // stops there, as a reader would; if no chunk completes the reply, completedAt stays -1.
        if (SensorRules::appendChunk(text, chunks[i].constData(), chunks[i].size())) {
            completedAt = i;
            break;
        }
    }
    QCOMPARE(completedAt, completeAfter);
    QCOMPARE(text.toUtf8(), reply);
}

void TestSensorRules::copyReplyCuts()
{
    const QString longReply = QString(100, QLatin1Char('a')) + QLatin1Char('\n');
    char buffer[SensorRules::kReplySize];
    // 63 characters and the terminator fill the buffer. The line feed at the end of the long reply
    // is cut off with the rest, and the result counts characters without the terminator.
    QCOMPARE(SensorRules::copyReply(longReply, buffer, sizeof buffer), 63);
    QCOMPARE(QByteArray(buffer), QByteArray(63, 'a'));

    // Uses the same buffer again, so the old letters would show behind "ok" if the terminator were
    // missing.
    QCOMPARE(SensorRules::copyReply(QStringLiteral("ok\n"), buffer, sizeof buffer), 3);
    QCOMPARE(QByteArray(buffer), QByteArray("ok\n"));
}

void TestSensorRules::cleanText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("line feed") << QByteArray("Sarvo PTH-1\n") << QStringLiteral("Sarvo PTH-1");
    // Bells and line feeds go wherever they stand, not just at the end.
    QTest::newRow("bell and feeds") << QByteArray("\aPel\nlion\a\n") << QStringLiteral("Pellion");
    // The carriage return stays and so reaches the version rule, where it counts as one character
    // too many.
    QTest::newRow("carriage return kept") << QByteArray("V2,00\r\n") << QStringLiteral("V2,00\r");
    QTest::newRow("blanks kept") << QByteArray(" V1 \n") << QStringLiteral(" V1 ");
}

void TestSensorRules::cleanText()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    QCOMPARE(SensorRules::cleanText(reply.constData()), expected);
}

// The numbers follow from a comparison with "V2,00": the difference of the first two characters
// that are not the same, or, if one text begins with the other, the difference in length. In these
// rows legacy goes with a difference of exactly 9, not with any positive one.
void TestSensorRules::compareVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("difference");
    QTest::addColumn<bool>("legacy");
    QTest::newRow("V2,00") << "V2,00" << 0 << false;
    QTest::newRow("V2,09") << "V2,09" << 9 << true;
    // The first difference decides: "9" against "0" gives 9, the same as for "V2,09".
    QTest::newRow("V2,90") << "V2,90" << 9 << true;
    QTest::newRow("V2,01") << "V2,01" << 1 << false;
    QTest::newRow("V1,00") << "V1,00" << -1 << false;
    QTest::newRow("carriage return") << "V2,00\r" << 1 << false;
    // All five characters agree and nine more follow, so the length alone gives 9 and with it
    // legacy.
    QTest::newRow("14 characters") << "V2,00abcdefghi" << 9 << true;
    QTest::newRow("shorter beginning") << "V2," << -2 << false;
    QTest::newRow("empty") << "" << -5 << false;
    QTest::newRow("V2,0") << "V2,0" << -1 << false;
    // "v" is 32 above "V" in ASCII, and the rest of the text no longer counts.
    QTest::newRow("lower case") << "v2,09" << 32 << false;
}

void TestSensorRules::compareVersion()
{
    QFETCH(QString, version);
    QFETCH(int, difference);
    QFETCH(bool, legacy);
    QCOMPARE(SensorRules::compareVersion(version), difference);
    QCOMPARE(SensorRules::versionUsesLegacy(version), legacy);
}

void TestSensorRules::identify_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("pressure");
    QTest::addColumn<bool>("json");
    QTest::newRow("pellion legacy") << "Pellion TH-2" << true << false << false;
    QTest::newRow("pellion sht30") << "Pellion SHT30" << true << false << true;
    QTest::newRow("sht30 anywhere") << "PellionXSHT30Y" << true << false << true;
    // SHT30 is matched by case as well; without it the sensor is still known but does not use
    // JSON.
    QTest::newRow("sht30 lower case") << "Pellion sht30" << true << false << false;
    QTest::newRow("sarvo") << "Sarvo PTH-1" << true << true << true;
    // The beginning decides, so the Sarvo later in the text brings neither pressure nor JSON.
    QTest::newRow("pellion tested first") << "PellionSarvo" << true << false << false;
    QTest::newRow("case sensitive") << "pellion" << false << false << false;
    QTest::newRow("not at start") << " Sarvo" << false << false << false;
    QTest::newRow("empty") << "" << false << false << false;
}

void TestSensorRules::identify()
{
    QFETCH(QString, id);
    QFETCH(bool, known);
    QFETCH(bool, pressure);
    QFETCH(bool, json);
    const SensorRules::Identity identity = SensorRules::identify(id);
    QCOMPARE(identity.known, known);
    // Every known sensor has temperature and humidity, so "known" serves as the expected value for
    // both.
    QCOMPARE(identity.hasTemperature, known);
    QCOMPARE(identity.hasHumidity, known);
    QCOMPARE(identity.hasPressure, pressure);
    QCOMPARE(identity.useJson, json);
}

void TestSensorRules::commandLine()
{
    QCOMPARE(SensorRules::commandLine("GJSON"), QByteArray("GJSON\n"));
    const QByteArray longWord(40, 'X');
    const QByteArray line = SensorRules::commandLine(longWord.constData());
    // The line is cut to 30 bytes and the line feed is lost in the cut, so a command this long
    // goes out without its end mark.
    QCOMPARE(line.size(), 30);
    QVERIFY(!line.contains('\n'));
}

void TestSensorRules::simulatorNumbersRepairToTheirValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("read");
    // The repair adds one hundredth to what older firmware prints for negative values.
    QTest::newRow("positive") << 23.5 << 23.5;
    QTest::newRow("small negative") << -0.05 << -0.06;
    QTest::newRow("negative") << -12.34 << -12.35;
    QTest::newRow("whole negative") << -3.0 << -3.01;
    // Printed "-2.-99": the added hundredth carries into the whole part.
    QTest::newRow("hundredths of .99") << -2.99 << -3.0;
    QTest::newRow("just below zero") << -0.99 << -1.0;
}

// The repair has to come before parseNumber, which would stop at the second minus of "-2.-99" and
// return -2.
void TestSensorRules::simulatorNumbersRepairToTheirValue()
{
    QFETCH(double, value);
    QFETCH(double, read);
    char buffer[SensorRules::kReplySize] = {};
    const std::string text = SimulatedSensor::legacyNumber(value);
    // Copies at most one byte less than the buffer holds, so the last zero stays and ends the
    // string.
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    SensorRules::fixNegative(buffer, sizeof buffer);
    QCOMPARE(SensorRules::parseNumber(buffer), read);
}

QTEST_APPLESS_MAIN(TestSensorRules)
#include "tst_sensorrules.moc"
