// Alerts: the rule of one limit over a course of readings, the rules as the options file keeps
// them, the texts the user reads, and the edit of the Options page.
#include "alerts/alertrule.h"
#include "alerts/alertstate.h"
#include "alerts/alerttexts.h"
#include "alerts/calerts.h"
#include "alerts/limitsform.h"
#include "common/fieldtext.h"
#include "units/units.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A reading that did not arrive: a failed poll in a course, or a quantity not measured in
// evaluate(). NaN is unequal to every number, itself included, so it serves here as input and not
// as an expected value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One reading of a course and the event it should cause: "" none, "fire", "clear".
struct Step
{
    // Seconds, counted from any start; the steps of a row stand in rising order, since durations
    // are differences between them.
    qint64 t;
    double value;
    // Compared as text with what eventName() returns, so the spelling has to match it exactly.
    const char* event;
};
using Course = QVector<Step>;

// Fills the fields directly, without the checks of AlertRule::fromJson(), so limit and hysteresis
// are in the file's units (°C here). The rule comes switched on and for temperature; tests that
// need another quantity or a rule switched off overwrite the field afterwards.
AlertRule rule(bool aAbove, double aLimit, double aHysteresis, int aForSeconds)
{
    AlertRule r;
    r.quantity = AlertRule::Quantity::Temperature;
    r.above = aAbove;
    r.limit = aLimit;
    r.enabled = true;
    r.hysteresis = aHysteresis;
    r.forSeconds = aForSeconds;
    return r;
}

// None leaves the switch and ends at the last return as "", the text a Step uses for no event.
// With no default branch, a compiler that warns about unhandled enumerators points here when an
// event is added.
const char* eventName(AlertState::Event aEvent)
{
    switch (aEvent) {
    case AlertState::Event::Fired:
        return "fire";
    case AlertState::Event::Cleared:
        return "clear";
    case AlertState::Event::None:
        break;
    }
    return "";
}

// Gives the QVariant form in which CAlerts and Units take the options. Text that does not parse
// becomes an invalid QVariant without any report, so a typo in a literal shows up only later, as
// rules or units that are missing.
QVariant json(const char* aText)
{
    return QJsonDocument::fromJson(aText).toVariant();
}

// A text field of the Options page as LimitsForm::shown gives it.
QJsonObject field(const char* aText, const char* aProblem = "")
{
    // "problem" is there even when empty, because shownLimits() compares whole objects and a
    // missing key would count as a difference. Numbers are given as text too, as the page shows
    // them.
    return QJsonObject{{"text", aText}, {"problem", aProblem}};
}

// "problem" is about the text in the limit's field, "ruleProblem" about why the rule as a whole is
// not used. The two are independent: a limit of 5 beside a hysteresis of -1 has an empty problem
// and a filled ruleProblem. A direction without a rule is direction(false, false, "").
QJsonObject direction(bool aStored, bool aEnabled, const char* aText, const char* aProblem = "",
                      const char* aRuleProblem = "")
{
    QJsonObject shown = field(aText, aProblem);
    shown.insert("stored", aStored);
    shown.insert("enabled", aEnabled);
    shown.insert("ruleProblem", aRuleProblem);
    return shown;
}

// The options file's "units".
Units::Choice unitsOf(const char* aUnits)
{
    // A quantity left out of aUnits keeps the file's own unit: with only "temperature" given,
    // pressure stays in hPa.
    return Units::fromOptions(json(aUnits));
}

// An answer's array, or an empty one for a refusal.
QJsonArray answerOf(const QVariantMap& aAnswer)
{
    // A refusal has no "alerts" key and so ends as an empty array. An accepted edit of an empty
    // file looks the same from here; where that matters, the tests ask the answer itself with
    // contains("alerts").
    return QJsonArray::fromVariantList(aAnswer.value("alerts").toList());
}

// A value of the first rule of a quantity and direction.
QJsonValue ruleValue(const QJsonArray& aAlerts, const QString& aQuantity, bool aAbove,
                     const QString& aKey)
{
    // An index outside the array or a missing key ends as an Undefined value, which equals no
    // number, so a rule that was not written fails the comparison instead of stopping the program.
    return aAlerts.at(LimitsForm::find(aAlerts, aQuantity, aAbove)).toObject().value(aKey);
}

// The complete answer of LimitsForm::shown() for one quantity. Hysteresis and duration stand
// beside the two directions and not inside them, because the page has one field of each for both
// limits.
QJsonObject shownOf(const QJsonObject& aAbove, const QJsonObject& aBelow,
                    const QJsonObject& aHysteresis, const QJsonObject& aForSeconds)
{
    return QJsonObject{{"above", aAbove},
                       {"below", aBelow},
                       {"hysteresis", aHysteresis},
                       {"forSeconds", aForSeconds}};
}

} // namespace

// Needed for the QTest columns that carry these types and for QFETCH, which both look them up by
// metatype. The macro has to stand at global scope, hence after the unnamed namespace, and before
// the first function that uses the types.
Q_DECLARE_METATYPE(AlertRule)
Q_DECLARE_METATYPE(Course)

class TestAlerts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() first, then the slots in the order declared here, and fills a
    // test's rows from the slot of the same name with _data. Such a pair has to be renamed
    // together, or the test finds no data to fetch.
    void initTestCase();
    void course_data();
    void course();
    void resetEndsSilently();
    void parse_data();
    void parse();
    void texts_data();
    void texts();
    void textsInUnits_data();
    void textsInUnits();
    void evaluatedInUnits();
    void damagedRulesSkipped();
    void onlyMeasuredQuantities();
    void limitEdit();
    void valueProblems_data();
    void valueProblems();
    void shownLimits_data();
    void shownLimits();
    void limitsEdits_data();
    void limitsEdits();
    void limitsInUnits_data();
    void limitsInUnits();
    void newDirectionInUnits_data();
    void newDirectionInUnits();
    void rangeInUnits_data();
    void rangeInUnits();
    void ruleChangeOfActiveAlert_data();
    void ruleChangeOfActiveAlert();
    void problemsInUnits_data();
    void problemsInUnits();
    void noNotificationsWithoutBus();
};

// No session bus for any test here: the address points nowhere, whatever the machine has.
void TestAlerts::initTestCase()
{
    // Has to happen before the first CAlerts exists: Qt keeps one shared session bus connection
    // per process, made at its first use, so a later change of the address would have no effect.
    // Several tests below let alerts fire, and noNotificationsWithoutBus() relies on there being
    // no bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/thermowisp-test-bus");
}

void TestAlerts::course_data()
{
    // Each row is one rule and the readings it sees in order, so an expected event depends on the
    // steps before it in the row. Inserting or removing a step can shift the ones that follow.
    QTest::addColumn<AlertRule>("rule");
    QTest::addColumn<Course>("course");

    // Firing and clearing treat their edges differently. The alert fires strictly above 28, so
    // 28.0 does nothing and 28.1 fires; it clears at 28 - 0.5 = 27.5 inclusive, so 27.6 keeps it
    // and 27.5 ends it.
    QTest::newRow("crossing at once, back at once")
        << rule(true, 28, 0.5, 0)
        << Course{{0, 27.0, ""},  {5, 28.0, ""},       {10, 28.1, "fire"}, {15, 29.0, ""},
                  {20, 27.6, ""}, {25, 27.5, "clear"}, {30, 27.0, ""}};
    // Strictly above: at the limit is not beyond it.
    QTest::newRow("at the limit does not fire")
        << rule(true, 28, 0.5, 0) << Course{{0, 28.0, ""}, {5, 28.0, ""}};
    // Once fired at 28.2, values between 27.5 and 28 neither end the alert nor prepare a second
    // one: 27.9 and 27.6 are silent, and so are 28.3 and 28.01 after them. Only 27.4 ends it, and
    // then 28.2 counts as a new crossing.
    QTest::newRow("hovering inside the hysteresis band does not flap")
        << rule(true, 28, 0.5, 0)
        << Course{{0, 28.2, "fire"}, {5, 27.9, ""},       {10, 28.3, ""},    {15, 27.6, ""},
                  {20, 28.01, ""},   {25, 27.4, "clear"}, {30, 28.2, "fire"}};
    // The 27 at 60 s ends a run that had lasted 55 s. The count starts over at 65 s: at 120 s it
    // is again only 55 s old, at 125 s it reaches the 60 s.
    QTest::newRow("shorter than the duration")
        << rule(true, 28, 0.5, 60)
        << Course{{0, 29, ""},  {30, 29, ""},  {55, 29, ""},     {60, 27, ""},
                  {65, 29, ""}, {120, 29, ""}, {125, 29, "fire"}};
    // The duration is reached at 60 - 0 = 60 s, so the comparison includes equality.
    QTest::newRow("duration reached exactly")
        << rule(true, 28, 0.5, 60) << Course{{0, 29, ""}, {60, 29, "fire"}};
    // The missing value at 55 s discards the time gathered so far. The new run begins with the
    // next real reading at 60 s, not at the gap, and so fires at 120 s and not at 60 s.
    QTest::newRow("a failed poll restarts the run")
        << rule(true, 28, 0.5, 60)
        << Course{{0, 29, ""}, {55, kNaN, ""}, {60, 29, ""}, {115, 29, ""}, {120, 29, "fire"}};
    // Missing values leave an active alert active: after the two gaps the 29 at 20 s brings no
    // second "fire", and it takes the real 27, below 27.5, to clear.
    QTest::newRow("a failed poll neither fires nor clears")
        << rule(true, 28, 0.5, 0) << Course{{0, kNaN, ""},  {5, 29, "fire"}, {10, kNaN, ""},
                                            {15, kNaN, ""}, {20, 29, ""},    {25, 27, "clear"}};
    // The same duration counts in both directions. The way back starts at 35 s; at 60 s it is 25 s
    // old, at 65 s the 30 s are full.
    QTest::newRow("clearing also waits the duration")
        << rule(true, 28, 0.5, 30)
        << Course{{0, 29, ""}, {30, 29, "fire"}, {35, 27, ""}, {60, 27, ""}, {65, 27, "clear"}};
    // For a lower limit the band lies above it: firing below 5, clearing at 5 + 1 = 6 inclusive,
    // so 5.99 still holds the alert. The first 6 does nothing, as no alert is active yet.
    QTest::newRow("lower limit with hysteresis")
        << rule(false, 5, 1, 0)
        << Course{{0, 6, ""}, {5, 4.9, "fire"}, {10, 5.5, ""}, {15, 5.99, ""}, {20, 6, "clear"}};
    // The side of the band follows the direction of the rule and not the sign of the values: below
    // -18 fires, and -18 + 0.5 = -17.5 clears.
    QTest::newRow("negative values")
        << rule(false, -18, 0.5, 0) << Course{{0, -18.5, "fire"}, {5, -17.5, "clear"}};
}

void TestAlerts::course()
{
    QFETCH(AlertRule, rule);
    QFETCH(Course, course);
    // One state for the whole row; feed() builds on what earlier steps left in it.
    AlertState state(rule);
    for (const Step& step : course) {
        const char* got = eventName(state.feed(step.t, step.value));
        // The first wrong step ends the row, since the later ones would only follow from it. The
        // message names time and value because the row's name alone does not tell which step
        // differed.
        QVERIFY2(qstrcmp(got, step.event) == 0,
                 qPrintable(QStringLiteral("at %1 s (%2): '%3', expected '%4'")
                                .arg(step.t)
                                .arg(step.value)
                                .arg(QLatin1String(got), QLatin1String(step.event))));
    }
}

// reset() returns the state to inactive without an event, which is what distinguishes it from a
// clearing reading. A duration of 0 lets single readings fire and clear here.
void TestAlerts::resetEndsSilently()
{
    AlertState state(rule(true, 28, 0.5, 0));
    QCOMPARE(state.feed(0, 30), AlertState::Event::Fired);
    QVERIFY(state.isActive());
    state.reset();
    QVERIFY(!state.isActive());
    // Still beyond after a restart: a new crossing, told again.
    QCOMPARE(state.feed(100, 30), AlertState::Event::Fired);
    // 20 is beyond the clearing edge of 27.5. The duration that follows is counted from the alert
    // fired at 100, giving 105 - 100 = 5 s; had reset() kept the first start at 0, it would be
    // 105.
    QCOMPARE(state.feed(105, 20), AlertState::Event::Cleared);
    QCOMPARE(state.lastDuration(), qint64(5));

    // A rule that is switched off ignores even a value far beyond its limit, with no waiting time
    // that could explain the silence.
    AlertRule off = rule(true, 28, 0.5, 0);
    off.enabled = false;
    AlertState disabled(off);
    QCOMPARE(disabled.feed(0, 99), AlertState::Event::None);
}

void TestAlerts::parse_data()
{
    // Every row has to fill every column, so refused rules carry "" and zeros as fillers; parse()
    // returns before it looks at them.
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("summary"); // of a valid rule
    QTest::addColumn<double>("hysteresis");
    QTest::addColumn<int>("forSeconds");

    // With neither figure in the file, a temperature rule gets a hysteresis of 0.5 and a duration
    // of 60 s.
    QTest::newRow("upper limit, defaults")
        << QByteArray(R"({"quantity":"temperature","above":28,"enabled":true})") << true
        << "Temperature above 28.0 °C" << 0.5 << 60;
    // A duration of 0 is a value of its own and must not be mistaken for a missing one and
    // replaced by 60. The rule is valid although switched off.
    QTest::newRow("lower limit, own figures")
        << QByteArray(
               R"({"quantity":"humidity","below":30.5,"enabled":false,"hysteresis":3,"forSeconds":0})")
        << true << "Humidity below 30.5 %RH" << 3.0 << 0;
    QTest::newRow("pressure default hysteresis")
        << QByteArray(R"({"quantity":"pressure","below":980,"enabled":true})") << true
        << "Pressure below 980.0 hPa" << 1.0 << 60;
    QTest::newRow("unknown quantity")
        << QByteArray(R"({"quantity":"wind","above":3,"enabled":true})") << false << "" << 0.0 << 0;
    // One rule has one direction. An upper and a lower limit for the same quantity take two
    // objects in the array.
    QTest::newRow("both limits")
        << QByteArray(R"({"quantity":"temperature","above":3,"below":1,"enabled":true})") << false
        << "" << 0.0 << 0;
    QTest::newRow("no limit") << QByteArray(R"({"quantity":"temperature","enabled":true})") << false
                              << "" << 0.0 << 0;
    // A number in quotes is not converted: the file must hold a JSON number. Text with a number in
    // it is accepted only where the page's fields are read.
    QTest::newRow("limit as text")
        << QByteArray(R"({"quantity":"temperature","above":"28","enabled":true})") << false << ""
        << 0.0 << 0;
    QTest::newRow("enabled missing")
        << QByteArray(R"({"quantity":"temperature","above":28})") << false << "" << 0.0 << 0;
    QTest::newRow("negative hysteresis")
        << QByteArray(R"({"quantity":"temperature","above":28,"enabled":true,"hysteresis":-1})")
        << false << "" << 0.0 << 0;
    QTest::newRow("fractional duration")
        << QByteArray(R"({"quantity":"temperature","above":28,"enabled":true,"forSeconds":1.5})")
        << false << "" << 0.0 << 0;
    // null is how the file keeps a limit whose field was emptied. It is allowed only while the
    // rule is off, as the next row shows, because there is nothing to compare a reading with; the
    // summary puts "-" in place of the figure.
    QTest::newRow("emptied limit, switched off")
        << QByteArray(R"({"quantity":"temperature","above":null,"enabled":false})") << true
        << "Temperature above - °C" << 0.5 << 60;
    QTest::newRow("emptied limit, switched on")
        << QByteArray(R"({"quantity":"temperature","above":null,"enabled":true})") << false << ""
        << 0.0 << 0;
    QTest::newRow("humidity beyond 100 %RH")
        << QByteArray(R"({"quantity":"humidity","above":150,"enabled":true})") << false << "" << 0.0
        << 0;
    // The range applies to rules that are switched off as well: this one is off and still refused.
    QTest::newRow("temperature of 1e300")
        << QByteArray(R"({"quantity":"temperature","above":1e300,"enabled":false})") << false << ""
        << 0.0 << 0;
    // The ends of the range belong to it, so 300 hPa is accepted.
    QTest::newRow("pressure at its lowest")
        << QByteArray(R"({"quantity":"pressure","below":300,"enabled":true})") << true
        << "Pressure below 300.0 hPa" << 1.0 << 60;
}

void TestAlerts::parse()
{
    QFETCH(QByteArray, object);
    QFETCH(bool, valid);
    QFETCH(QString, summary);
    QFETCH(double, hysteresis);
    QFETCH(int, forSeconds);
    AlertRule parsed;
    QString error;
    QCOMPARE(AlertRule::fromJson(QJsonDocument::fromJson(object).object(), parsed, error), valid);
    // Return value and error text must agree: an empty text exactly when the rule was taken. A
    // refusal without a reason fails here just like a reason on success.
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        return;
    // The summary checks three fields in one comparison: quantity, direction and limit all appear
    // in it.
    QCOMPARE(AlertTexts::firedSummary(parsed), summary);
    QCOMPARE(parsed.hysteresis, hysteresis);
    QCOMPARE(parsed.forSeconds, forSeconds);
    // What is written back reads the same.
    AlertRule again;
    // Writing and reading again must lose nothing, with defaults filled in and with an emptied
    // limit too. The comparison is between the JSON objects, so it covers whatever toJson() writes
    // without naming the fields.
    QVERIFY(AlertRule::fromJson(parsed.toJson(), again, error));
    QCOMPARE(again.toJson(), parsed.toJson());
}

void TestAlerts::texts_data()
{
    // The texts are already made while the rows are built; the test itself only compares them. A
    // row is therefore one call of an AlertTexts function beside the exact words the user reads.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Built from local date and time, so that "14:05" in the expected texts holds in whatever time
    // zone the test runs.
    const qint64 at = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 0)).toSecsSinceEpoch();
    const AlertRule above = rule(true, 28, 0.5, 60);
    const AlertRule below = rule(false, -2, 0.5, 60);
    QTest::newRow("fired") << AlertTexts::firedSummary(above) << "Temperature above 28.0 °C";
    // A limit is written with one decimal here and a reading with two, so 28.434 becomes 28.43.
    QTest::newRow("fired body") << AlertTexts::firedBody(above, 28.434, at)
                                << "Now 28.43 °C at 14:05.";
    QTest::newRow("cleared") << AlertTexts::clearedSummary(above)
                             << "Temperature back below 28.0 °C";
    QTest::newRow("cleared lower")
        << AlertTexts::clearedSummary(below) << "Temperature back above -2.0 °C";
    // 754 s are 12 min 34 s; the seconds are dropped and not rounded up. In the log row further
    // down, 7500 s are 7200 + 300, thus 2 h 5 min.
    QTest::newRow("cleared body") << AlertTexts::clearedBody(above, 27.4, at, 754)
                                  << "It lasted 12 min. Now 27.40 °C at 14:05.";
    QTest::newRow("log fired") << AlertTexts::firedLog(above, 28.434, at)
                               << "Alert: Temperature above 28.0 °C, 28.43 °C at 14:05.";
    QTest::newRow("log cleared")
        << AlertTexts::clearedLog(above, 27.4, at, 7500)
        << "Alert over: Temperature back below 28.0 °C after 2 h 5 min, 27.40 °C at 14:05.";
    QTest::newRow("seconds") << AlertTexts::duration(40) << "40 s";
    // From a day on, days and hours are named; the remaining 59 s disappear.
    QTest::newRow("days") << AlertTexts::duration(2 * 86400 + 3 * 3600 + 59) << "2 d 3 h";
    // The error text is trimmed of its leading space and line end and keeps its own full stop, so
    // no second one is added.
    QTest::newRow("sensor lost") << AlertTexts::sensorLostBody(" Read timeout.\n", at)
                                 << "At 14:05: Read timeout.";
    QTest::newRow("sensor back") << AlertTexts::sensorBackBody(at)
                                 << "Recording again since 14:05.";
}

void TestAlerts::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestAlerts::textsInUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const qint64 at = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 0)).toSecsSinceEpoch();
    // One choice with both units, so the same variable serves the temperature rows (°F) and the
    // pressure rows (inHg). Rules and readings passed in stay in °C and hPa; only the text is
    // converted.
    const Units::Choice fahrenheit = unitsOf(R"({"temperature":"F","pressure":"inHg"})");
    const AlertRule warm = rule(true, 29, 0.5, 60);
    AlertRule low = rule(false, 1000, 1, 60);
    low.quantity = AlertRule::Quantity::Pressure;
    AlertRule damp = rule(true, 60, 2, 60);
    damp.quantity = AlertRule::Quantity::Humidity;

    // 29 × 1.8 + 32 = 84.2. The reading in the next row is converted before it is rounded: 28.434
    // °C is 83.1812 °F, shown as 83.18.
    QTest::newRow("°F limit") << AlertTexts::firedSummary(warm, fahrenheit)
                              << "Temperature above 84.2 °F";
    QTest::newRow("°F reading") << AlertTexts::firedBody(warm, 28.434, at, fahrenheit)
                                << "Now 83.18 °F at 14:05.";
    QTest::newRow("°F log cleared")
        << AlertTexts::clearedLog(warm, 27.4, at, 754, fahrenheit)
        << "Alert over: Temperature back below 84.2 °F after 12 min, 81.32 °F at 14:05.";
    // The number of decimals depends on the unit: in inHg a limit has two and a reading three, as
    // 1000 hPa gives 29.53 and 1013.25 hPa gives 29.921. In each unit tested here a reading has
    // one decimal more than a limit.
    QTest::newRow("inHg limit") << AlertTexts::firedSummary(low, fahrenheit)
                                << "Pressure below 29.53 inHg";
    QTest::newRow("inHg log") << AlertTexts::firedLog(low, 1013.25, at, fahrenheit)
                              << "Alert: Pressure below 29.53 inHg, 29.921 inHg at 14:05.";
    QTest::newRow("kPa") << AlertTexts::clearedBody(low, 1013.25, at, 40,
                                                    unitsOf(R"({"pressure":"kPa"})"))
                         << "It lasted 40 s. Now 101.325 kPa at 14:05.";
    QTest::newRow("kPa limit") << AlertTexts::clearedSummary(low, unitsOf(R"({"pressure":"kPa"})"))
                               << "Pressure back above 100.00 kPa";
    // 1000 hPa are about 750.06 mmHg, shown as 750.1 for a limit, while the reading keeps two
    // decimals even when they are zeros.
    QTest::newRow("mmHg") << AlertTexts::firedLog(low, 1013.25, at,
                                                  unitsOf(R"({"pressure":"mmHg"})"))
                          << "Alert: Pressure below 750.1 mmHg, 760.00 mmHg at 14:05.";
    QTest::newRow("hPa as always") << AlertTexts::firedLog(low, 1013.25, at)
                                   << "Alert: Pressure below 1000.0 hPa, 1013.25 hPa at 14:05.";
    // Humidity has no other unit to choose, so a choice for the other quantities leaves it as it
    // is.
    QTest::newRow("humidity stays %RH") << AlertTexts::firedLog(damp, 61.5, at, fahrenheit)
                                        << "Alert: Humidity above 60.0 %RH, 61.50 %RH at 14:05.";
}

void TestAlerts::textsInUnits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The rules keep evaluating in °C: a limit set as 84.2 °F fires above 29 °C, and says so in °F.
void TestAlerts::evaluatedInUnits()
{
    CAlerts alerts;
    QSignalSpy messages(&alerts, &CAlerts::message);
    QSignalSpy unitsChanged(&alerts, &CAlerts::unitsChanged);
    alerts.setUnits(json(R"({"temperature":"F","pressure":"mmHg"})"));
    // Two units changed in one call bring one signal, not one for each quantity.
    QCOMPARE(unitsChanged.count(), 1);
    // The inner parentheses keep the preprocessor from taking the commas in the braces for
    // separators of the macro's arguments.
    QCOMPARE(alerts.unitTexts(),
             (QVariantMap{{"temperature", "°F"}, {"humidity", "%RH"}, {"pressure", "mmHg"}}));
    alerts.setRules(
        json(R"([{"quantity":"temperature","above":29,"enabled":true,"forSeconds":0}])"));
    const qint64 at = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 0)).toSecsSinceEpoch();
    // 28.95 °C is 84.11 °F, just inside the limit of 84.2 °F, and the 29.1 °C that follows is
    // 84.38 °F, just beyond. A limit rounded to whole degrees on the way would show up in one of
    // the two.
    alerts.evaluate(at, 28.95, kNaN, kNaN);
    QVERIFY(!alerts.temperatureActive());
    alerts.evaluate(at, 29.1, kNaN, kNaN);
    QVERIFY(alerts.temperatureActive());
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("Alert: Temperature above 84.2 °F, 84.38 °F at 14:05."));
}

// A damaged rule is said once and skipped on its own; the others work.
void TestAlerts::damagedRulesSkipped()
{
    CAlerts alerts;
    QSignalSpy messages(&alerts, &CAlerts::message);
    // The spy exists before this call because the lines about damaged rules are sent while the
    // rules are being set. They count the entries from 1, in the order of the file, and the usable
    // third one follows the two damaged ones.
    alerts.setRules(json(R"([{"quantity":"temperature","above":"hot","enabled":true},
                             42,
                             {"quantity":"humidity","above":60,"enabled":true,"forSeconds":0}])"));
    // Only usable rules get a state, so positions in states() are not positions in the file's
    // array.
    QCOMPARE(alerts.states().size(), 1);
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("Alert rule 1 in the options is damaged (the limit is not a "
                            "number); it is skipped."));
    QCOMPARE(messages.at(1).at(0).toString(),
             QStringLiteral("Alert rule 2 in the options is damaged (it is not an object); it is "
                            "skipped."));
    // Drops the two lines about damage, so that the counts below are about evaluate() alone.
    messages.clear();
    alerts.evaluate(1000, 20, 61, kNaN);
    QVERIFY(alerts.humidityActive());
    QVERIFY(!alerts.temperatureActive());
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.at(0).at(0).toString().startsWith("Alert: Humidity above 60.0 %RH, 61.00"));
    // Not again while it stays active.
    alerts.evaluate(1005, 20, 65, kNaN);
    QCOMPARE(messages.count(), 1);
    // stopAll() ends the active alert without a line in the log: the count stays at 1. A reading
    // back inside the limit would have added one.
    alerts.stopAll();
    QVERIFY(!alerts.humidityActive());
    QCOMPARE(messages.count(), 1);

    // Not an array at all: nothing, no crash.
    alerts.setRules(json(R"({"quantity":"temperature"})"));
    // The states of the earlier rules are gone as well: a value that is no array leaves no old
    // rule running.
    QCOMPARE(alerts.states().size(), 0);
}

// A rule for a quantity the sensor does not measure never fires (the page passes NaN).
void TestAlerts::onlyMeasuredQuantities()
{
    CAlerts alerts;
    // Below 1100 hPa is true of ordinary pressures and would also be true of a missing value taken
    // for 0, so such a mix-up would fire at once. The real 1013.25 at the end shows that the rule
    // itself works.
    alerts.setRules(
        json(R"([{"quantity":"pressure","below":1100,"enabled":true,"forSeconds":0}])"));
    // Twenty polls without a pressure value; neither their number nor the time that passes makes
    // up for the missing reading.
    for (qint64 t = 0; t < 100; t += 5)
        alerts.evaluate(t, 20, 50, kNaN);
    QVERIFY(!alerts.pressureActive());
    alerts.evaluate(100, 20, 50, 1013.25);
    QVERIFY(alerts.pressureActive());
}

// The Options page changes one limit; the others, and keys it does not know, stay.
void TestAlerts::limitEdit()
{
    CAlerts alerts;
    // Neither rule names a hysteresis or duration, and the first has a key "x" that no code here
    // defines. The rule to be edited stands second, so a change that went to the wrong position
    // would be seen.
    const QVariant before = json(R"([{"quantity":"humidity","below":30,"enabled":true,"x":1},
                                     {"quantity":"temperature","above":28,"enabled":false}])");
    const QVariantMap shown = alerts.limit(before, "temperature", true);
    QCOMPARE(shown.value("stored").toBool(), true);
    QCOMPARE(shown.value("limit").toDouble(), 28.0);
    QCOMPARE(shown.value("hysteresis").toDouble(), 0.5);
    // A direction without a rule still gets figures to start from, those of its quantity: 1.0 for
    // pressure where temperature has 0.5, and 60 s.
    const QVariantMap absent = alerts.limit(before, "pressure", false);
    QCOMPARE(absent.value("stored").toBool(), false);
    QCOMPARE(absent.value("hysteresis").toDouble(), 1.0);
    QCOMPARE(absent.value("forSeconds").toInt(), 60);

    // The figures after the quantity are direction, switch, limit, hysteresis and duration. The
    // result goes into the next call, so the second edit has to keep what the first one wrote.
    const QVariant changed = alerts.withLimit(before, "temperature", true, true, 26.5, 0.3, 0);
    const QVariant added = alerts.withLimit(changed, "pressure", false, true, 990, 1, 120);
    // Text can be compared here because a QJsonObject writes its keys in sorted order. An existing
    // rule is changed at its place, a new one goes to the end, and "x" is still there.
    QCOMPARE(QJsonDocument::fromVariant(added).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"below":30,"enabled":true,"quantity":"humidity","x":1},)"
                        R"({"above":26.5,"enabled":true,"forSeconds":0,"hysteresis":0.3,)"
                        R"("quantity":"temperature"},)"
                        R"({"below":990,"enabled":true,"forSeconds":120,"hysteresis":1,)"
                        R"("quantity":"pressure"}])"));
}

void TestAlerts::valueProblems_data()
{
    QTest::addColumn<QString>("figure"); // "limit", "hysteresis" or "forSeconds"
    // A QJsonValue and not a text, because the same characters count differently by origin: "28"
    // as a JSON string from the file is refused, while a typed number first goes through
    // FieldText::number().
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("problem");

    const QString number = QStringLiteral("must be a number");
    const QString positive = QStringLiteral("must be a number, 0 or more");
    // 604800 is 7 × 86400. The figure itself is still accepted and 604801 is not, as two rows
    // below check.
    const QString seconds = QStringLiteral("must be whole seconds from 0 to 604800 (7 days)");
    // Turns typed text into the value the checks get, as for a field on the page. A comma is taken
    // as the decimal sign; text that is no number, an empty field and 1e400, which is beyond what
    // a double can hold, come out as something limitProblem() refuses.
    const auto typed = [](const char* aText) {
        return FieldText::number(QString::fromUtf8(aText));
    };

    QTest::newRow("limit") << "limit" << QJsonValue(28) << "";
    QTest::newRow("negative limit") << "limit" << QJsonValue(-18.5) << "";
    QTest::newRow("limit as text in the file") << "limit" << QJsonValue("28") << number;
    QTest::newRow("limit true") << "limit" << QJsonValue(true) << number;
    QTest::newRow("limit absent") << "limit" << QJsonValue(QJsonValue::Undefined) << number;
    QTest::newRow("limit typed with comma") << "limit" << typed("22,5") << "";
    QTest::newRow("limit typed in letters") << "limit" << typed("warm") << number;
    QTest::newRow("limit typed empty") << "limit" << typed("") << number;
    QTest::newRow("limit typed infinite") << "limit" << typed("1e400") << number;
    QTest::newRow("hysteresis") << "hysteresis" << QJsonValue(0.5) << "";
    QTest::newRow("hysteresis 0") << "hysteresis" << typed("0") << "";
    QTest::newRow("negative hysteresis") << "hysteresis" << QJsonValue(-1) << positive;
    QTest::newRow("hysteresis typed negative") << "hysteresis" << typed("-0.1") << positive;
    QTest::newRow("hysteresis typed in letters") << "hysteresis" << typed("half") << positive;
    QTest::newRow("duration") << "forSeconds" << typed("60") << "";
    QTest::newRow("duration 0") << "forSeconds" << QJsonValue(0) << "";
    QTest::newRow("a week") << "forSeconds" << typed("604800") << "";
    QTest::newRow("beyond a week") << "forSeconds" << typed("604801") << seconds;
    QTest::newRow("fractional duration") << "forSeconds" << typed("1.5") << seconds;
    QTest::newRow("negative duration") << "forSeconds" << QJsonValue(-5) << seconds;
    QTest::newRow("duration as text in the file") << "forSeconds" << QJsonValue("60") << seconds;
}

void TestAlerts::valueProblems()
{
    QFETCH(QString, figure);
    QFETCH(QJsonValue, value);
    QFETCH(QString, problem);

    // Each of the three checks returns the reason as text, or an empty text for a value it
    // accepts.
    const QString got = figure == "limit"        ? AlertRule::limitProblem(value)
                        : figure == "hysteresis" ? AlertRule::hysteresisProblem(value)
                                                 : AlertRule::forSecondsProblem(value);
    QCOMPARE(got, problem);
    // The file's rule is judged by the same rule.
    if (!value.isUndefined()) {
        // Starts from a rule that is valid as it stands, so that the value under test alone
        // decides the outcome. The limit's key in the file is "above"; insert() replaces the 28
        // there, while the other two figures are added under their own names.
        QJsonObject object{{"quantity", "temperature"}, {"above", 28}, {"enabled", true}};
        object.insert(figure == "limit" ? QStringLiteral("above") : figure, value);
        AlertRule parsed;
        QString error;
        QCOMPARE(AlertRule::fromJson(object, parsed, error), problem.isEmpty());
    }
}

void TestAlerts::shownLimits_data()
{
    // The expected object is complete for each row, so a text, switch or reason that appears where
    // none belongs fails as well as a missing one.
    QTest::addColumn<QByteArray>("alerts");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QJsonObject>("shown");

    const QJsonObject none = direction(false, false, "");
    // The fields show the defaults of the quantity, 2 and 60 for humidity, although nothing is
    // stored.
    QTest::newRow("nothing stored: the defaults")
        << QByteArray("[]") << "humidity" << shownOf(none, none, field("2"), field("60"));
    // The lower rule alone provides the shared figures here, and its stored 1 is shown as "1",
    // without added decimals.
    QTest::newRow("a rule in use, the other direction absent")
        << QByteArray(R"([{"quantity":"temperature","below":-2.5,"enabled":true,"hysteresis":1,
                          "forSeconds":30}])")
        << "temperature" << shownOf(none, direction(true, true, "-2.5"), field("1"), field("30"));
    // The stored text stays visible so that it can be corrected. The switch shows off although the
    // file says true, because a rule that cannot be used is not in force.
    QTest::newRow("a limit as text")
        << QByteArray(R"([{"quantity":"pressure","above":"high","enabled":true}])") << "pressure"
        << shownOf(direction(true, false, "high", "must be a number",
                             "not used, as the limit is not a number"),
                   none, field("1"), field("60"));
    // The shared figures are the upper limit's; the lower one says why it is not used.
    QTest::newRow("a damaged lower limit")
        << QByteArray(R"([{"quantity":"temperature","below":5,"enabled":true,"hysteresis":-1},
                         {"quantity":"temperature","above":30,"enabled":false,"hysteresis":1}])")
        << "temperature"
        << shownOf(direction(true, false, "30"),
                   direction(true, false, "5", "",
                             R"(not used, as "hysteresis" is not a number of 0 or more)"),
                   field("1"), field("60"));
    // The reason appears twice, in different places: at the direction, why the rule is not used,
    // and at the duration field, what a valid value would be. The limit of 30 has no problem of
    // its own.
    QTest::newRow("a damaged shared figure")
        << QByteArray(R"([{"quantity":"temperature","above":30,"enabled":true,"forSeconds":1.5}])")
        << "temperature"
        << shownOf(direction(true, false, "30", "",
                             R"(not used, as "forSeconds" is not a whole number of seconds)"),
                   none, field("0.5"),
                   field("1.5", "must be whole seconds from 0 to 604800 (7 days)"));
    QTest::newRow("a switch neither on nor off")
        << QByteArray(R"([{"quantity":"humidity","above":70,"enabled":"yes"}])") << "humidity"
        << shownOf(
               direction(true, false, "70", "", R"(not used, as "enabled" is not true or false)"),
               none, field("2"), field("60"));
    // Emptying a field is a regular state and not an error: stored, off, an empty text and no
    // reason anywhere.
    QTest::newRow("an emptied limit: nothing in red")
        << QByteArray(R"([{"quantity":"temperature","above":null,"enabled":false}])")
        << "temperature" << shownOf(direction(true, false, ""), none, field("0.5"), field("60"));
    QTest::newRow("a limit no sensor reads")
        << QByteArray(R"([{"quantity":"humidity","above":150,"enabled":true}])") << "humidity"
        << shownOf(direction(true, false, "150", "must be from 0 to 100 %RH",
                             "not used, as the limit is beyond what the sensor reads"),
                   none, field("2"), field("60"));
    // An empty object rather than fields with defaults, since there are no defaults for a quantity
    // that is not known.
    QTest::newRow("unknown quantity") << QByteArray("[]") << "wind" << QJsonObject();
}

void TestAlerts::shownLimits()
{
    QFETCH(QByteArray, alerts);
    QFETCH(QString, quantity);
    QFETCH(QJsonObject, shown);

    const QJsonArray array = QJsonDocument::fromJson(alerts).array();
    // The nested maps are turned into JSON for the comparison, which also tells a number from its
    // text: "60" and 60 would differ.
    QCOMPARE(QJsonObject::fromVariantMap(LimitsForm::shown(array, quantity)), shown);
}

void TestAlerts::limitsEdits_data()
{
    // Each row makes one edit to the rules in "before". "after" is filled for an accepted edit and
    // empty for a refused one, "problem" the other way round.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("edit"); // "limit", "enabled", "hysteresis" or "forSeconds"
    QTest::addColumn<bool>("above");
    QTest::addColumn<QString>("text");       // typed; "true" or "false" for the switch
    QTest::addColumn<QStringList>("shared"); // the page's shared figures, for a limit
    QTest::addColumn<QByteArray>("after");   // compact JSON, when written
    QTest::addColumn<QString>("problem");    // when refused

    // Hysteresis and duration as the page's fields hold them, in this order. Both are valid here,
    // and neither is in the second list, where the file's figures or the defaults have to step in.
    const QStringList typed{"1", "30"};
    const QStringList wrong{"-1", "1.5"};
    // A rule that is not usable because of its hysteresis of -1, with a key of its own and a
    // neighbour of another quantity. An edit of one figure must leave the -1, the note and the
    // neighbour as they are.
    const QByteArray damaged =
        R"([{"quantity":"temperature","above":28,"enabled":true,"hysteresis":-1,"forSeconds":30,)"
        R"("note":"attic"},{"quantity":"humidity","below":30,"enabled":true}])";
    // The keys stand in sorted order, as the compact output writes them. The gaps are for limit,
    // switch and duration; the hysteresis of -1 is fixed text, since no accepted edit in these
    // rows touches it.
    const QByteArray damagedAfter =
        R"([{"above":%1,"enabled":%2,"forSeconds":%3,"hysteresis":-1,"note":"attic",)"
        R"("quantity":"temperature"},{"below":30,"enabled":true,"quantity":"humidity"}])";
    const auto edited = [&](const char* aAbove, const char* aEnabled, const char* aSeconds) {
        return QString::fromLatin1(damagedAfter).arg(aAbove, aEnabled, aSeconds).toLatin1();
    };

    // A new direction begins switched off, so typing a limit does not start an alert by itself.
    // The decimal comma becomes 26.5 in the file.
    QTest::newRow("limit of a new direction, shared figures as typed")
        << QByteArray("[]") << "limit" << true << "26,5" << typed
        << QByteArray(R"([{"above":26.5,"enabled":false,"forSeconds":30,"hysteresis":1,)"
                      R"("quantity":"temperature"}])")
        << "";
    // The typed figures are invalid, so they are passed over in favour of the 2 and 10 of the
    // direction that exists; the new rule is added behind it.
    QTest::newRow("limit of a new direction, shared figures from the file")
        << QByteArray(R"([{"quantity":"temperature","below":5,"enabled":true,"hysteresis":2,)"
                      R"("forSeconds":10}])")
        << "limit" << true << "30" << wrong
        << QByteArray(R"([{"below":5,"enabled":true,"forSeconds":10,"hysteresis":2,)"
                      R"("quantity":"temperature"},{"above":30,"enabled":false,"forSeconds":10,)"
                      R"("hysteresis":2,"quantity":"temperature"}])")
        << "";
    // Invalid figures in the fields and no rule to copy from: the defaults for temperature remain,
    // 0.5 and 60.
    QTest::newRow("limit of a new direction, default shared figures")
        << QByteArray("[]") << "limit" << false << "-5" << wrong
        << QByteArray(R"([{"below":-5,"enabled":false,"forSeconds":60,"hysteresis":0.5,)"
                      R"("quantity":"temperature"}])")
        << "";
    // The rule keeps its own hysteresis of -1 even though the page passes a valid 1: for an
    // existing rule the shared figures are not written along with the limit.
    QTest::newRow("limit of a damaged rule: only the limit")
        << damaged << "limit" << true << "29" << typed << edited("29", "true", "30") << "";
    QTest::newRow("limit in letters")
        << damaged << "limit" << true << "warm" << typed << QByteArray() << "must be a number";
    // A single space counts as empty. The limit becomes null and the switch goes off with it,
    // since a rule that is on without a limit would be refused on reading.
    QTest::newRow("emptied limit: no limit, switched off")
        << damaged << "limit" << true << " " << typed << edited("null", "false", "30") << "";
    // This is accepted, not refused: the answer holds the rules unchanged, and no empty rule for
    // the lower direction is added.
    QTest::newRow("emptied limit of a direction not set: nothing to write")
        << damaged << "limit" << false << "" << typed << edited("28", "true", "30") << "";
    // The switch is refused with the limit's own reason, as the limit is what has to be filled in
    // first. The row further down for a direction with no rule at all gets the same answer.
    QTest::newRow("switch on without a limit")
        << QByteArray(R"([{"quantity":"temperature","above":null,"enabled":false}])") << "enabled"
        << true << "true" << QStringList() << QByteArray() << "must be a number";
    QTest::newRow("limit beyond what the sensor reads")
        << damaged << "limit" << true << "1e300" << typed << QByteArray()
        << "must be from -60 to 150 °C";
    QTest::newRow("limit just beyond") << damaged << "limit" << true << "150.1" << typed
                                       << QByteArray() << "must be from -60 to 150 °C";
    QTest::newRow("limit at the end of the range")
        << damaged << "limit" << true << "150" << typed << edited("150", "true", "30") << "";
    // Switching off works even for a rule that is damaged elsewhere, and does not repair it in
    // passing.
    QTest::newRow("switch of a damaged rule: only the switch")
        << damaged << "enabled" << true << "false" << QStringList() << edited("28", "false", "30")
        << "";
    QTest::newRow("switch without a limit") << damaged << "enabled" << false << "true"
                                            << QStringList() << QByteArray() << "must be a number";
    QTest::newRow("duration of a damaged rule: only the duration")
        << damaged << "forSeconds" << true << "45" << QStringList() << edited("28", "true", "45")
        << "";
    // Typing the same -1 the file already has is refused all the same: a bad figure may stay in
    // the file, but is not accepted as an edit.
    QTest::newRow("negative hysteresis") << damaged << "hysteresis" << true << "-1" << QStringList()
                                         << QByteArray() << "must be a number, 0 or more";
    // A shared figure goes into both rules of the quantity and skips the humidity rule between
    // them. It adds the key to the upper rule, which had none, and replaces the 3 in the lower
    // one.
    QTest::newRow("hysteresis into both directions")
        << QByteArray(R"([{"quantity":"pressure","above":1030,"enabled":true},)"
                      R"({"quantity":"humidity","above":60,"enabled":true},)"
                      R"({"quantity":"pressure","below":980,"enabled":false,"hysteresis":3}])")
        << "hysteresis" << true << "1,5" << QStringList()
        << QByteArray(R"([{"above":1030,"enabled":true,"hysteresis":1.5,"quantity":"pressure"},)"
                      R"({"above":60,"enabled":true,"quantity":"humidity"},)"
                      R"({"below":980,"enabled":false,"hysteresis":1.5,"quantity":"pressure"}])")
        << "";
    // With no rule to carry it, the 90 is accepted but stored nowhere. The next row shows that the
    // value is checked even then.
    QTest::newRow("duration with no limit set") << QByteArray("[]") << "forSeconds" << true << "90"
                                                << QStringList() << QByteArray("[]") << "";
    QTest::newRow("duration beyond a week")
        << QByteArray("[]") << "forSeconds" << true << "700000" << QStringList() << QByteArray()
        << "must be whole seconds from 0 to 604800 (7 days)";
}

void TestAlerts::limitsEdits()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, edit);
    QFETCH(bool, above);
    QFETCH(QString, text);
    QFETCH(QStringList, shared);
    QFETCH(QByteArray, after);
    QFETCH(QString, problem);

    const QJsonArray alerts = QJsonDocument::fromJson(before).array();
    // A row has no column for the quantity: it is that of the first rule, or temperature for an
    // empty file. The order of the rules in "before" therefore decides what is edited.
    const QString quantity = alerts.isEmpty()
                                 ? QStringLiteral("temperature")
                                 : alerts.at(0).toObject().value("quantity").toString();
    QVariantMap answer;
    if (edit == "limit")
        answer =
            LimitsForm::editLimit(alerts, quantity, above, text, shared.value(0), shared.value(1));
    else if (edit == "enabled")
        answer = LimitsForm::editEnabled(alerts, quantity, above, text == "true");
    else
        answer = LimitsForm::editShared(alerts, quantity, edit, text);
    QCOMPARE(answer.value("problem").toString(), problem);
    // The answer holds "alerts" exactly when there is no problem, so a caller can tell by either
    // of the two.
    QCOMPARE(answer.contains("alerts"), problem.isEmpty());
    if (problem.isEmpty()) {
        QCOMPARE(QJsonDocument::fromVariant(answer.value("alerts")).toJson(QJsonDocument::Compact),
                 after);
    }
}

// Each row edits one quantity's upper limit and then its hysteresis in a chosen unit, over a
// file with an upper limit and a lower one (the lower one set in °C, hPa, and never touched).
// The typed value is kept converted, comes back as typed, and no other value of the file moves.
void TestAlerts::limitsInUnits_data()
{
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("untouched");      // the lower limit, as the file has it
    QTest::addColumn<QString>("untouchedText"); // and as the page shows it
    QTest::addColumn<QString>("limit");         // typed
    QTest::addColumn<double>("storedLimit");
    QTest::addColumn<QString>("limitText");
    QTest::addColumn<QString>("hysteresis"); // typed
    QTest::addColumn<double>("storedHysteresis");
    QTest::addColumn<QString>("hysteresisText");

    const QByteArray fahrenheit = R"({"temperature":"F","pressure":"inHg"})";
    // A limit converts as a temperature, (84.2 - 32) / 1.8 = 29, but a hysteresis as a difference,
    // without the 32: 0.9 / 1.8 = 0.5.
    QTest::newRow("°F") << fahrenheit << "temperature" << 28.3 << "82.9"
                        << "84.2" << 29.0 << "84.2"
                        << "0.9" << 0.5 << "0.9";
    // 1 / 1.8 has no end as a decimal number; the file gets it rounded to six decimals, which is
    // enough to show as 1 again.
    QTest::newRow("°F, whole degrees") << fahrenheit << "temperature" << -20.0 << "-4"
                                       << "-4" << -20.0 << "-4"
                                       << "1" << 0.555556 << "1";
    // The typed value is first rounded to a tenth of a degree and then converted: 84.26 becomes
    // 84.3, and (84.3 - 32) / 1.8 gives 29.055556. Converted directly it would be 29.033333.
    QTest::newRow("°F, beyond the resolution") << fahrenheit << "temperature" << 28.3 << "82.9"
                                               << "84,26" << 29.055556 << "84.3"
                                               << "0,94" << 0.5 << "0.9";
    // Both limits show 101.33, yet the file holds 1013.27 below and 1013.3 above. Rewriting the
    // untouched limit from its shown text would turn the first into the second. The mmHg and inHg
    // rows use the same trap.
    QTest::newRow("kPa") << QByteArray(R"({"pressure":"kPa"})") << "pressure" << 1013.27 << "101.33"
                         << "101.33" << 1013.3 << "101.33"
                         << "0.15" << 1.5 << "0.15";
    QTest::newRow("mmHg") << QByteArray(R"({"pressure":"mmHg"})") << "pressure" << 1013.27 << "760"
                          << "760" << 1013.250144 << "760"
                          << "0.8" << 1.066579 << "0.8";
    QTest::newRow("inHg") << fahrenheit << "pressure" << 1013.27 << "29.92"
                          << "29.92" << 1013.207589 << "29.92"
                          << "0.03" << 1.015917 << "0.03";
    QTest::newRow("humidity in no other unit") << fahrenheit << "humidity" << 30.25 << "30.25"
                                               << "65.25" << 65.25 << "65.25"
                                               << "2.5" << 2.5 << "2.5";
    // In the file's own unit nothing is converted or rounded: 28.25 keeps both decimals although
    // the messages write a limit with one. The hPa row checks the same with three.
    QTest::newRow("°C as typed") << QByteArray("{}") << "temperature" << 28.3 << "28.3"
                                 << "28.25" << 28.25 << "28.25"
                                 << "0.33" << 0.33 << "0.33";
    QTest::newRow("hPa as typed") << QByteArray(R"({"temperature":"F"})") << "pressure" << 1013.27
                                  << "1013.27"
                                  << "1013.255" << 1013.255 << "1013.255"
                                  << "0.25" << 0.25 << "0.25";
}

void TestAlerts::limitsInUnits()
{
    QFETCH(QByteArray, units);
    QFETCH(QString, quantity);
    QFETCH(double, untouched);
    QFETCH(QString, untouchedText);
    QFETCH(QString, limit);
    QFETCH(double, storedLimit);
    QFETCH(QString, limitText);
    QFETCH(QString, hysteresis);
    QFETCH(double, storedHysteresis);
    QFETCH(QString, hysteresisText);

    const Units::Choice choice = unitsOf(units.constData());
    // The upper rule starts switched off with a limit that the first edit replaces. The lower rule
    // has no hysteresis, so the shared edit later on has to add the key there and not just change
    // it.
    const QJsonArray before{
        QJsonObject{{"quantity", quantity}, {"above", 1}, {"enabled", false}, {"hysteresis", 0.3}},
        QJsonObject{{"quantity", quantity}, {"below", untouched}, {"enabled", true}}};
    const QVariantMap shownBefore = LimitsForm::shown(before, quantity, choice);
    QCOMPARE(shownBefore.value("below").toMap().value("text").toString(), untouchedText);

    // The limit: only it changes, to the typed value in the file's unit.
    QJsonArray expected = before;
    QJsonObject upper = expected.at(0).toObject();
    upper.insert("above", storedLimit);
    expected.replace(0, upper);
    // The page hands back the hysteresis as it shows it, which may be rounded: 0.3 °C is 0.54 °F
    // and shows as 0.5. Written back that would be 0.277778, so the edit of the limit must leave
    // the stored 0.3 alone.
    const QString shownHysteresis =
        shownBefore.value("hysteresis").toMap().value("text").toString();
    QJsonArray alerts = answerOf(
        LimitsForm::editLimit(before, quantity, true, limit, shownHysteresis, "60", choice));
    // Compares the whole array, so any other value that moved along with the limit fails here.
    QCOMPARE(alerts, expected);
    QVariantMap shown = LimitsForm::shown(alerts, quantity, choice);
    QCOMPARE(shown.value("above").toMap().value("text").toString(), limitText);
    QCOMPARE(shown.value("below").toMap().value("text").toString(), untouchedText);

    // Switched on, then the hysteresis: the limits stay exactly as they were.
    alerts = answerOf(LimitsForm::editEnabled(alerts, quantity, true, true));
    // The typed hysteresis lands in both rules in the file's unit, while both limits must come
    // through without being converted there and back.
    alerts = answerOf(LimitsForm::editShared(alerts, quantity, "hysteresis", hysteresis, choice));
    upper.insert("enabled", true);
    upper.insert("hysteresis", storedHysteresis);
    QJsonObject lower = expected.at(1).toObject();
    lower.insert("hysteresis", storedHysteresis);
    QCOMPARE(alerts, (QJsonArray{upper, lower}));
    shown = LimitsForm::shown(alerts, quantity, choice);
    QCOMPARE(shown.value("hysteresis").toMap().value("text").toString(), hysteresisText);
    QCOMPARE(shown.value("above").toMap().value("text").toString(), limitText);
}

// A limit for a direction the file does not have yet takes the hysteresis its field shows: the
// file's (or the default) while it shows that, rounded to the chosen unit; else as typed.
void TestAlerts::newDirectionInUnits_data()
{
    // Stored and shown hysteresis differ by rounding in the first two rows. The expected value
    // tells whether the new rule got the stored figure or one converted back from the field.
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("limit");     // the lower limit typed
    QTest::addColumn<QString>("typed");     // in the hysteresis field; "": as it shows
    QTest::addColumn<double>("hysteresis"); // of the new direction

    const QByteArray upper = R"([{"quantity":"pressure","above":1030,"enabled":true,)"
                             R"("hysteresis":0.3}])";
    // The default of 1 hPa is about 0.75 mmHg and shows as 0.8. Taken from the field, it would
    // become 1.066579 hPa in the file.
    QTest::newRow("the default, shown rounded")
        << QByteArray(R"({"pressure":"mmHg"})") << QByteArray("[]") << "730"
        << "" << 1.0;
    // 0.3 hPa is about 0.009 inHg and shows as 0.01, which converted back would be 0.338639 hPa.
    QTest::newRow("the file's, shown rounded")
        << QByteArray(R"({"pressure":"inHg"})") << upper << "29.5"
        << "" << 0.3;
    // The text differs from what the field showed, so it counts as typed: 0.2 kPa are 2 hPa, and
    // the 0.3 of the upper rule is not used.
    QTest::newRow("typed anew") << QByteArray(R"({"pressure":"kPa"})") << upper << "97"
                                << "0.2" << 2.0;
}

void TestAlerts::newDirectionInUnits()
{
    QFETCH(QByteArray, units);
    QFETCH(QByteArray, before);
    QFETCH(QString, limit);
    QFETCH(QString, typed);
    QFETCH(double, hysteresis);

    const Units::Choice choice = unitsOf(units.constData());
    const QJsonArray alerts = QJsonDocument::fromJson(before).array();
    // Read from the form and not written into the rows, so that an untouched field passes exactly
    // the text the page would show.
    const QString shown = LimitsForm::shown(alerts, "pressure", choice)
                              .value("hysteresis")
                              .toMap()
                              .value("text")
                              .toString();
    const QJsonArray after = answerOf(LimitsForm::editLimit(
        alerts, "pressure", false, limit, typed.isEmpty() ? shown : typed, "60", choice));
    QCOMPARE(ruleValue(after, "pressure", false, "hysteresis"), QJsonValue(hysteresis));
}

// The rules judge a value as typed, in the chosen unit.
void TestAlerts::problemsInUnits_data()
{
    QTest::addColumn<QString>("edit"); // "limit" or "hysteresis"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");

    // Rounded to a tenth, -0.01 would be 0 and pass, so the sign has to be checked on the value as
    // typed.
    QTest::newRow("hysteresis below 0, rounding to 0") << "hysteresis"
                                                       << "-0.01"
                                                       << "must be a number, 0 or more";
    QTest::newRow("hysteresis in letters") << "hysteresis"
                                           << "wide"
                                           << "must be a number, 0 or more";
    QTest::newRow("limit in letters") << "limit"
                                      << "warm"
                                      << "must be a number";
    // 1e308 still fits a double, but gets the answer for text that is no number and not the range,
    // which rangeInUnits() expects for 1e300.
    QTest::newRow("limit too large to convert") << "limit"
                                                << "1e308"
                                                << "must be a number";
}

// The range of what a sensor reads, judged and said in the chosen unit; every figure the reason
// names is taken.
void TestAlerts::rangeInUnits_data()
{
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");

    // Names a row by text and quantity. The unit is not in the name, so the same text for the same
    // quantity in two units would give two rows that cannot be told apart in the log.
    const auto row = [](const char* aUnits, const char* aQuantity, const char* aText,
                        const char* aProblem) {
        QTest::addRow("%s %s", aText, aQuantity)
            << QByteArray(aUnits) << QString(aQuantity) << QString(aText) << QString(aProblem);
    };
    const char* const f = R"({"temperature":"F"})";
    const char* const mmHg = R"({"pressure":"mmHg"})";
    const char* const inHg = R"({"pressure":"inHg"})";
    // The range of -60 to 150 °C converted: -60 × 1.8 + 32 = -76 and 150 × 1.8 + 32 = 302. Both
    // ends are accepted below, and 302.1 is not.
    const char* const fRange = "must be from -76 to 302 °F";
    const char* const rhRange = "must be from 0 to 100 %RH";
    // Limits in mmHg are typed to 0.1: 300 hPa is 225.02 mmHg, 1200 hPa 900.07 mmHg.
    const char* const mmHgRange = "must be from 225.1 to 900 mmHg";
    row(f, "temperature", "-1000", fRange);
    row(f, "temperature", "-76", "");
    row(f, "temperature", "302", "");
    row(f, "temperature", "302.1", fRange);
    row(f, "temperature", "1e300", fRange);
    row(f, "humidity", "150", rhRange);
    row(f, "humidity", "-0,1", rhRange);
    row(f, "humidity", "100", "");
    // The choice names only the temperature, so the pressure is judged and described in hPa.
    row(f, "pressure", "299.9", "must be from 300 to 1200 hPa");
    row(mmHg, "pressure", "225.1", "");
    row(mmHg, "pressure", "900", "");
    row(mmHg, "pressure", "900.1", mmHgRange);
    // The ends are rounded inwards to what can be typed. 225 mmHg are about 299.98 hPa, below 300,
    // so the range has to begin at 225.1; rounding to the nearest tenth would have named a figure
    // that is then refused.
    row(mmHg, "pressure", "225", mmHgRange);
    // 1200 hPa are about 35.436 inHg. 35.43 lies below that and is the highest figure with two
    // decimals that is taken; 35.44 lies beyond.
    row(inHg, "pressure", "35.44", "must be from 8.86 to 35.43 inHg");
    row(inHg, "pressure", "35.43", "");
}

void TestAlerts::rangeInUnits()
{
    QFETCH(QByteArray, units);
    QFETCH(QString, quantity);
    QFETCH(QString, text);
    QFETCH(QString, problem);

    // The empty array makes each accepted limit a new rule, so kept.at(0) below is the rule this
    // edit made.
    const QVariantMap answer = LimitsForm::editLimit(QJsonArray(), quantity, true, text, "1", "60",
                                                     unitsOf(units.constData()));
    QCOMPARE(answer.value("problem").toString(), problem);
    QCOMPARE(answer.contains("alerts"), problem.isEmpty());
    if (problem.isEmpty()) {
        // What is kept is used, and shows back as typed.
        const QJsonArray kept = answerOf(answer);
        AlertRule rule;
        QString error;
        // An accepted limit must also pass the check of the file after its conversion, which
        // matters most at the ends of the range, where a rounding error could push it outside.
        QVERIFY2(AlertRule::fromJson(kept.at(0).toObject(), rule, error), qPrintable(error));
        const QVariantMap shown =
            LimitsForm::shown(kept, quantity, unitsOf(units.constData())).value("above").toMap();
        QCOMPARE(shown.value("text").toString(), QString(text).replace(',', '.'));
        QCOMPARE(shown.value("problem").toString(), QString());
    }
}

// An active alert whose rule changes: it goes on while the last reading is beyond the new rule,
// and otherwise ends with a line as a reading back inside ends it, never silently.
void TestAlerts::ruleChangeOfActiveAlert_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("message");

    // Worked out and not written as a literal: 1300 s after the epoch is a different time of day
    // in each time zone, and the message uses local time.
    const QString at = QDateTime::fromSecsSinceEpoch(1300).toString("HH:mm");
    // The reading of 30.5 is inside the new limit, so the alert ends, and the line names the new
    // 32.0. It lasted from 1000 to 1300 s, thus 5 min.
    QTest::newRow("limit raised above the reading")
        << QByteArray(R"([{"quantity":"temperature","above":32,"enabled":true,"forSeconds":0}])")
        << false
        << QStringLiteral("Alert over: Temperature back below 32.0 °C after 5 min, 30.50 °C at ") +
               at + ".";
    QTest::newRow("limit raised, still below the reading")
        << QByteArray(R"([{"quantity":"temperature","above":29,"enabled":true,"forSeconds":0}])")
        << true << "";
    QTest::newRow("hysteresis changed")
        << QByteArray(R"([{"quantity":"temperature","above":28,"enabled":true,"forSeconds":0,)"
                      R"("hysteresis":1}])")
        << true << "";
    // With no limit in force afterwards, the line names the old one, 28.0, and says "switched off"
    // instead of "back below", since the reading never came back. Emptying the limit and removing
    // the rule end in the same words.
    QTest::newRow("switched off")
        << QByteArray(R"([{"quantity":"temperature","above":28,"enabled":false,"forSeconds":0}])")
        << false
        << QStringLiteral("Alert over: Temperature above 28.0 °C switched off after 5 min, "
                          "30.50 °C at ") +
               at + ".";
    QTest::newRow("limit emptied")
        << QByteArray(R"([{"quantity":"temperature","above":null,"enabled":false,"forSeconds":0}])")
        << false
        << QStringLiteral("Alert over: Temperature above 28.0 °C switched off after 5 min, "
                          "30.50 °C at ") +
               at + ".";
    QTest::newRow("rule removed")
        << QByteArray("[]") << false
        << QStringLiteral("Alert over: Temperature above 28.0 °C switched off after 5 min, "
                          "30.50 °C at ") +
               at + ".";
}

void TestAlerts::ruleChangeOfActiveAlert()
{
    QFETCH(QByteArray, rules);
    QFETCH(bool, active);
    QFETCH(QString, message);

    CAlerts alerts;
    alerts.setRules(
        json(R"([{"quantity":"temperature","above":28,"enabled":true,"forSeconds":0}])"));
    // Fires at 1000; the second reading at 1300 brings no event but becomes the last one, and its
    // value and time are what the line about the end has to give.
    alerts.evaluate(1000, 30, 50, kNaN);
    alerts.evaluate(1300, 30.5, 50, kNaN);
    QVERIFY(alerts.temperatureActive());
    // Created only now, so the line from the firing is not counted and the first message caught is
    // one caused by the new rules.
    QSignalSpy messages(&alerts, &CAlerts::message);
    alerts.setRules(json(rules.constData()));
    QCOMPARE(alerts.temperatureActive(), active);
    QCOMPARE(messages.count(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(messages.at(0).at(0).toString(), message);
    // A carried alert ends once, as usual, and an ended one does not end again.
    alerts.evaluate(1400, 20, 50, kNaN);
    QVERIFY(!alerts.temperatureActive());
    // One line in total in either case: an alert carried over ends with this reading, and one that
    // ended with the change of rules has its line already and gets no second.
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.last().at(0).toString().startsWith("Alert over: "));
}

void TestAlerts::problemsInUnits()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, problem);

    const Units::Choice choice = unitsOf(R"({"temperature":"F"})");
    const QJsonArray alerts{
        QJsonObject{{"quantity", "temperature"}, {"above", 29}, {"enabled", true}}};
    // The "0.9" is what the hysteresis field shows in °F for the default of 0.5 °C, so in the
    // limit rows nothing but the limit can cause a refusal.
    const QVariantMap answer =
        edit == "limit"
            ? LimitsForm::editLimit(alerts, "temperature", true, text, "0.9", "60", choice)
            : LimitsForm::editShared(alerts, "temperature", edit, text, choice);
    QCOMPARE(answer.value("problem").toString(), problem);
    QVERIFY(!answer.contains("alerts"));
}

// With no session bus at all, notifications are known to be unavailable from the start, and
// alerts that fire change nothing about that; they still go to the log.
void TestAlerts::noNotificationsWithoutBus()
{
    CAlerts alerts;
    QSignalSpy messages(&alerts, &CAlerts::message);
    // Attached right after construction, so it catches a change that comes with the firing alerts,
    // while the check below asks for the value known before that.
    QSignalSpy available(&alerts, &CAlerts::notificationsAvailableChanged);
    QVERIFY(!alerts.notificationsAvailable());
    alerts.setRules(json(R"([{"quantity":"temperature","above":25,"enabled":true,"forSeconds":0},
                             {"quantity":"humidity","above":40,"enabled":true,"forSeconds":0}])"));
    // One call lets both rules fire, and each writes its own line.
    alerts.evaluate(1000, 30, 50, kNaN);
    QVERIFY(alerts.temperatureActive() && alerts.humidityActive());
    QCOMPARE(messages.count(), 2);
    QVERIFY(!alerts.notificationsAvailable());
    QCOMPARE(available.count(), 0);
    alerts.stopAll();
    QVERIFY(!alerts.temperatureActive());
}

// Runs on a QCoreApplication, so the tests need no display. The .moc file has to be included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
