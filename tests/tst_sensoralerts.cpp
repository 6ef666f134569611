// Alerts of every sensor: which rule applies to which sensor, each sensor's own alerts and texts
// over the list of other sensors, and the Options page's limits of one sensor.
#include "alerts/alertchoice.h"
#include "alerts/alertrule.h"
#include "alerts/alertset.h"
#include "alerts/calerts.h"
#include "alerts/limitsform.h"
#include "alerts/sensorlimits.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <limits>

namespace {

// A quiet NaN is no number. Passed as the last figure of a reading, it leaves the temperature and
// the humidity as the figures with a value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The three roles must differ, since an item stores one value per role. They start past
// Qt::UserRole because Qt keeps the lower numbers for itself.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;
constexpr int kStateRole = Qt::UserRole + 3;

// Text that does not parse gives a null document, and its array() is empty. A typo in a rule list
// therefore shows up as "no rules", not as a parse error.
QJsonArray array(const char* aText)
{
    return QJsonDocument::fromJson(aText).array();
}

// Gives the form in which CAlerts takes a rule file: a JSON array becomes a QVariantList of maps.
// Text that does not parse becomes an invalid QVariant.
QVariant json(const char* aText)
{
    return QJsonDocument::fromJson(aText).toVariant();
}

// The order is kept and no entry is skipped, so a rule's index in the result is its place in the
// file. The expected indexes of choice() rest on that.
QVector<AlertRule> rulesOf(const QJsonArray& aAlerts)
{
    QVector<AlertRule> rules;
    for (const QJsonValue& value : aAlerts) {
        // A fresh rule for each object, so that nothing read from the one before can carry over.
        AlertRule rule;
        QString error;
        // QVERIFY and QCOMPARE leave the function with a bare return, which a function with a
        // result cannot use. A damaged rule is a mistake in the test data, so it ends the whole
        // program instead of one test.
        if (!AlertRule::fromJson(value.toObject(), rule, error))
            qFatal("a damaged rule in the test: %s", qPrintable(error));
        rules.append(rule);
    }
    return rules;
}

// The time is formatted in the zone of the machine, so expected texts are built at run time
// instead of being written out. 1000 is 00:16 in UTC and 01:16 one hour ahead of it.
QString clock(qint64 aTimestamp)
{
    return QDateTime::fromSecsSinceEpoch(aTimestamp).toString(QStringLiteral("HH:mm"));
}

// Turns an answer of the form into one string, so that a data row can expect a written file or a
// refusal in the same column. The presence of "alerts" decides: without it the answer is a refusal
// and its "problem" is shown.
QString compact(const QVariantMap& aAnswer)
{
    if (!aAnswer.contains(QStringLiteral("alerts")))
        return QStringLiteral("refused: ") + aAnswer.value(QStringLiteral("problem")).toString();
    // JSON objects come out with their keys in alphabetical order, whatever order they were read
    // in, while the array keeps its order. Expected texts must therefore list "above" or "below"
    // first and "x" last, though the input rows write them otherwise.
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromVariantList(aAnswer.value("alerts").toList()))
            .toJson(QJsonDocument::Compact));
}

// The other sensors as CSensors lists them, for CAlerts: key, name and state per row.
class SensorList : public QStandardItemModel
{
public:
    // Replaces the model's default role names, so that these three are the ones it offers to
    // whoever looks a role up by its name.
    SensorList()
    {
        setItemRoleNames({{kKeyRole, "key"}, {kNameRole, "name"}, {kStateRole, "state"}});
    }

    // The item is filled before it is appended, so whoever listens for inserted rows finds key,
    // name and state already there. Appended first, it would announce an empty row and then three
    // data changes.
    void add(const QString& aKey, const QString& aName)
    {
        auto* item = new QStandardItem;
        item->setData(aKey, kKeyRole);
        item->setData(aName, kNameRole);
        item->setData(QStringLiteral("recording"), kStateRole);
        // The model owns the item from here on and deletes it with its row.
        appendRow(item);
    }

    // The item still belongs to the model, and the pointer dangles once the row is removed.
    // Calling setData() on it makes the model announce the change, which is how the tests rename
    // or stop a sensor. An unknown key gives nullptr; the callers here use the result unchecked,
    // so the key must be in the list.
    QStandardItem* row(const QString& aKey) const
    {
        for (int i = 0; i < rowCount(); ++i)
            if (item(i)->data(kKeyRole).toString() == aKey)
                return item(i);
        return nullptr;
    }
};

// It names no sensor, so it is a general rule. With "forSeconds" 0 a single reading beyond the
// limit starts the alert: 26 is enough, with no second reading to confirm it.
const char* const kGeneralAbove25 =
    R"([{"quantity":"temperature","above":25,"enabled":true,"forSeconds":0}])";

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first, and a test with a
// matching _data slot once per row. Each test builds its own list and alerts, so none depends on
// what another left behind. The tests go from the choice and reading of rules, through CAlerts fed
// with readings and changes of the sensor list, to AlertSet on its own and the edits and views of
// the limits form.
class TestSensorAlerts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void choice_data();
    void choice();
    void sensorInTheFile_data();
    void sensorInTheFile();
    void eachSensorItsOwnAlerts();
    void ownRuleSwitchedOffSilencesTheGeneral();
    void ownRuleAddedWhileActive();
    void removedSensorComesBack();
    void stoppedSensorEndsQuietly();
    void renamedSensor();
    void sensorLostAndBack();
    void notificationKeys();
    void sensorLimits_data();
    void sensorLimits();
    void sensorLimitsShown();
};

void TestSensorAlerts::initTestCase()
{
    // With an address where no bus listens, a connection to the session bus fails, and a test run
    // puts no notices on the real desktop through it. It has to be set before a connection is
    // tried, hence here and not in the tests that build CAlerts.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/thermowisp-test-bus");
}

// "applying" holds places in the rule list of the same row, counted from 0 and in ascending order.
// Adding a rule to a row in front of others shifts the numbers expected there.
void TestSensorAlerts::choice_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QVector<int>>("applying");

    const QByteArray general = R"({"quantity":"temperature","above":25,"enabled":true})";
    const QByteArray generalBelow = R"({"quantity":"temperature","below":5,"enabled":true})";
    const QByteArray humidity = R"({"quantity":"humidity","above":70,"enabled":true})";
    const QByteArray freezerOwn =
        R"({"quantity":"temperature","above":-15,"enabled":true,"sensor":"freezer"})";
    const QByteArray freezerOff =
        R"({"quantity":"temperature","above":-15,"enabled":false,"sensor":"freezer"})";
    // A limit of null still has to be read as a valid rule: rulesOf() would abort the program on
    // it otherwise.
    const QByteArray freezerEmpty =
        R"({"quantity":"temperature","above":null,"enabled":false,"sensor":"freezer"})";
    const QByteArray mainOwn =
        R"({"quantity":"temperature","above":30,"enabled":true,"sensor":"main"})";
    const QByteArray goneOwn =
        R"({"quantity":"temperature","above":10,"enabled":true,"sensor":"gone"})";
    const auto list = [](const QList<QByteArray>& aRules) { return "[" + aRules.join(',') + "]"; };

    QTest::newRow("general rule, main") << list({general}) << "main" << QVector<int>{0};
    QTest::newRow("general rule, another") << list({general}) << "cellar" << QVector<int>{0};
    // The general rule is at 0 and the freezer's at 1, both for temperature above, so 1 alone
    // remains. The next row swaps the two and expects 0: the sensor named in the rule decides, not
    // its place.
    QTest::newRow("own rule wins") << list({general, freezerOwn}) << "freezer" << QVector<int>{1};
    QTest::newRow("own rule wins, ahead of the general")
        << list({freezerOwn, general}) << "freezer" << QVector<int>{0};
    QTest::newRow("own rule of another leaves the general")
        << list({general, freezerOwn}) << "cellar" << QVector<int>{0};
    // The choice does not look at "enabled" or at the limit. A rule that can start no alert is
    // still chosen and pushes the general one aside, which is what makes it possible to silence
    // one sensor.
    QTest::newRow("own rule switched off")
        << list({general, freezerOff}) << "freezer" << QVector<int>{1};
    QTest::newRow("own rule without a limit")
        << list({general, freezerEmpty}) << "freezer" << QVector<int>{1};
    // The freezer's rule at 2 is for above, so it displaces the general above at 0 but not the
    // general below at 1: {1, 2} remain. In the next row the humidity rule at 0 stays for the same
    // reason, as the freezer's own rule is for temperature.
    QTest::newRow("own rule only for its direction")
        << list({general, generalBelow, freezerOff}) << "freezer" << QVector<int>{1, 2};
    QTest::newRow("own rule only for its quantity")
        << list({humidity, general, freezerOwn}) << "freezer" << QVector<int>{0, 2};
    QTest::newRow("main's own rule") << list({general, mainOwn}) << "main" << QVector<int>{1};
    QTest::newRow("main's own rule, another sensor")
        << list({general, mainOwn}) << "cellar" << QVector<int>{0};
    // A rule for a sensor that is gone is kept in the list and simply matches nobody. The two rows
    // after it show that it neither hides the general rule from others nor is lost: asked for
    // "gone" again, the choice is its own rule at 1.
    QTest::newRow("rule for a removed sensor applies to no other")
        << list({goneOwn}) << "main" << QVector<int>{};
    QTest::newRow("rule for a removed sensor leaves the general")
        << list({general, goneOwn}) << "cellar" << QVector<int>{0};
    QTest::newRow("rule for a removed sensor, added back")
        << list({general, goneOwn}) << "gone" << QVector<int>{1};
    // Rules of the same standing do not displace each other: above 25 and above 35 both apply to
    // the main sensor. Displacement happens only between a sensor's own rules and the general
    // ones.
    QTest::newRow("two general rules both apply")
        << list({general, R"({"quantity":"temperature","above":35,"enabled":true})"}) << "main"
        << QVector<int>{0, 1};
    QTest::newRow("no rules") << QByteArray("[]") << "main" << QVector<int>{};
}

// For a sensor and a quantity and direction: its own rules if the file has any, whatever they
// hold, else the general ones; another sensor's rules never.
void TestSensorAlerts::choice()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, sensor);
    QFETCH(QVector<int>, applying);
    // QCOMPARE on the vectors checks the order too, so the chosen rules must come in the order of
    // the file.
    QCOMPARE(AlertChoice::applying(rulesOf(array(rules.constData())), sensor), applying);
}

void TestSensorAlerts::sensorInTheFile_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("sensor");

    QTest::newRow("no sensor") << QByteArray(
                                      R"({"quantity":"temperature","above":2,"enabled":true})")
                               << true << "";
    QTest::newRow("another sensor")
        << QByteArray(
               R"({"quantity":"temperature","below":2,"enabled":true,"sensor":"thermowisp_a1b2c3"})")
        << true << "thermowisp_a1b2c3";
    QTest::newRow("the main sensor")
        << QByteArray(R"({"quantity":"temperature","below":2,"enabled":true,"sensor":"main"})")
        << true << "main";
    QTest::newRow("empty sensor")
        << QByteArray(R"({"quantity":"temperature","below":2,"enabled":true,"sensor":""})") << false
        << "";
    // A number is refused, not converted: 5 must not turn into a sensor with the key "5".
    QTest::newRow("sensor as a number")
        << QByteArray(R"({"quantity":"temperature","below":2,"enabled":true,"sensor":5})") << false
        << "";
}

// "sensor" is read and written back; a rule without it is written back without it.
void TestSensorAlerts::sensorInTheFile()
{
    QFETCH(QByteArray, object);
    QFETCH(bool, valid);
    QFETCH(QString, sensor);
    AlertRule rule;
    QString error;
    QCOMPARE(AlertRule::fromJson(QJsonDocument::fromJson(object).object(), rule, error), valid);
    // A refused rule is not looked at any further, as its fields promise nothing. What counts is
    // that the error names the field at fault.
    if (!valid) {
        QCOMPARE(error, QStringLiteral("\"sensor\" is not a sensor's key"));
        return;
    }
    QCOMPARE(rule.sensor, sensor);
    // The comparison of values below cannot tell a missing key from an empty text, since
    // toString() gives an empty string for both. This check makes sure that the key itself is left
    // out for a general rule.
    QCOMPARE(rule.toJson().contains("sensor"), !sensor.isEmpty());
    QCOMPARE(rule.toJson().value("sensor").toString(), sensor);
}

// A general rule over two other sensors and the main one: each crossing is its own alert with
// its own texts; the main's say no name, the others' begin with theirs.
void TestSensorAlerts::eachSensorItsOwnAlerts()
{
    // Declared ahead of the alerts, the list is destroyed after them, so the pointer given to
    // setSensors() stays valid for as long as they live.
    SensorList list;
    list.add("cellar", "Cellar");
    list.add("attic", "Attic");
    CAlerts alerts;
    alerts.setSensors(&list);
    alerts.setRules(json(kGeneralAbove25));
    QSignalSpy messages(&alerts, &CAlerts::message);

    // The figures are the time in seconds, the temperature and the humidity. 26 is above 25 and
    // the rule asks for no waiting time, so this first reading already brings a message.
    alerts.evaluateSensor("cellar", 1000, 26, 50, kNaN);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             "Cellar: Alert: Temperature above 25.0 °C, 26.00 °C at " + clock(1000) + ".");
    // The main sensor is kept apart: activeSensors() lists the keys of the others, while
    // temperatureActive() speaks for the main one, which has had no reading yet.
    QCOMPARE(alerts.activeSensors(), QStringList{"cellar"});
    QVERIFY(!alerts.temperatureActive());

    // 20 and 24 are both within the limit, so the count stays at 1 although the cellar's alert is
    // active under the same rule.
    alerts.evaluate(1000, 20, 50, kNaN);
    alerts.evaluateSensor("attic", 1005, 24, 50, kNaN);
    QCOMPARE(messages.count(), 1);
    alerts.evaluateSensor("attic", 1010, 27, 50, kNaN);
    alerts.evaluate(1010, 28, 50, kNaN);
    QCOMPARE(messages.count(), 3);
    QCOMPARE(messages.at(1).at(0).toString(),
             "Attic: Alert: Temperature above 25.0 °C, 27.00 °C at " + clock(1010) + ".");
    QCOMPARE(messages.at(2).at(0).toString(),
             "Alert: Temperature above 25.0 °C, 28.00 °C at " + clock(1010) + ".");
    QVERIFY(alerts.temperatureActive());
    QCOMPARE(alerts.activeSensors(), (QStringList{"cellar", "attic"}));

    // The cellar's recovery is its own: the others stay.
    alerts.evaluateSensor("cellar", 1070, 20, 50, kNaN);
    // The alert ran from 1000 to 1070, and its 70 seconds are told as "1 min".
    QCOMPARE(messages.count(), 4);
    QCOMPARE(messages.at(3).at(0).toString(),
             "Cellar: Alert over: Temperature back below 25.0 °C after 1 min, 20.00 °C at " +
                 clock(1070) + ".");
    QCOMPARE(alerts.activeSensors(), QStringList{"attic"});
    QVERIFY(alerts.temperatureActive());
    // A key no sensor has changes nothing.
    alerts.evaluateSensor("nobody", 1075, 40, 50, kNaN);
    QCOMPARE(messages.count(), 4);

    // The attic and the main sensor are still beyond the limit here. Stopping ends both alerts
    // without a message, so the count stays at 4.
    alerts.stopAll();
    QVERIFY(!alerts.temperatureActive());
    QCOMPARE(alerts.activeSensors(), QStringList());
    QCOMPARE(messages.count(), 4);
}

void TestSensorAlerts::ownRuleSwitchedOffSilencesTheGeneral()
{
    SensorList list;
    list.add("freezer", "Freezer");
    list.add("cellar", "Cellar");
    CAlerts alerts;
    alerts.setSensors(&list);
    alerts.setRules(json(R"([{"quantity":"temperature","below":5,"enabled":true,"forSeconds":0},
                             {"quantity":"temperature","below":-30,"enabled":false,
                              "forSeconds":0,"sensor":"freezer"}])"));
    QSignalSpy messages(&alerts, &CAlerts::message);
    // -20 is below the general limit of 5 and would start an alert, but the freezer's own rule for
    // the same direction takes its place and is switched off. The cellar has no rule of its own,
    // so its 4 degrees do start one.
    alerts.evaluateSensor("freezer", 1000, -20, 50, kNaN);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(alerts.activeSensors(), QStringList());
    alerts.evaluateSensor("cellar", 1000, 4, 50, kNaN);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(alerts.activeSensors(), QStringList{"cellar"});
}

// A sensor's own rule added while the general one's alert is active for it: switched off, it
// ends that alert with its notice; the other sensors' alerts go on.
void TestSensorAlerts::ownRuleAddedWhileActive()
{
    SensorList list;
    list.add("freezer", "Freezer");
    list.add("cellar", "Cellar");
    CAlerts alerts;
    alerts.setSensors(&list);
    alerts.setRules(json(kGeneralAbove25));
    alerts.evaluateSensor("freezer", 1000, 30, 50, kNaN);
    alerts.evaluateSensor("cellar", 1000, 30, 50, kNaN);
    alerts.evaluate(1000, 30, 50, kNaN);
    QCOMPARE(alerts.activeSensors(), (QStringList{"freezer", "cellar"}));
    // setRules() is given no time and no reading, so the notice it causes relies on the last
    // reading. This one sets both figures expected below: 1300 - 1000 is 300 seconds, told as 5
    // min, and the temperature is 30.50.
    alerts.evaluateSensor("freezer", 1300, 30.5, 50, kNaN);
    // A spy records from its creation on. Made here, it leaves out the three alerts above and
    // counts only what the new rules cause.
    QSignalSpy messages(&alerts, &CAlerts::message);
    alerts.setRules(json(R"([{"quantity":"temperature","above":25,"enabled":true,"forSeconds":0},
                             {"quantity":"temperature","above":25,"enabled":false,
                              "forSeconds":0,"sensor":"freezer"}])"));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             "Freezer: Alert over: Temperature above 25.0 °C switched off after 5 min, 30.50 °C "
             "at " +
                 clock(1300) + ".");
    // The general rule is unchanged in the new list, so the alerts it holds for the cellar and the
    // main sensor must survive the replacement, without a second message.
    QCOMPARE(alerts.activeSensors(), QStringList{"cellar"});
    QVERIFY(alerts.temperatureActive());
}

// A removed sensor's alerts end without a word; added back, the rules apply to it again, its
// own one too, which the file kept meanwhile.
void TestSensorAlerts::removedSensorComesBack()
{
    SensorList list;
    list.add("cellar", "Cellar");
    CAlerts alerts;
    alerts.setSensors(&list);
    alerts.setRules(json(R"([{"quantity":"temperature","above":25,"enabled":true,"forSeconds":0},
                             {"quantity":"temperature","above":10,"enabled":true,
                              "forSeconds":0,"sensor":"cellar"}])"));
    // 12 lies between the two limits, above the cellar's own 10 but not above the general 25. An
    // alert at this reading therefore proves that the own rule is at work.
    alerts.evaluateSensor("cellar", 1000, 12, 50, kNaN);
    QCOMPARE(alerts.activeSensors(), QStringList{"cellar"});
    QSignalSpy messages(&alerts, &CAlerts::message);
    QSignalSpy active(&alerts, &CAlerts::activeChanged);
    // The removal of the row alone ends the alert; no call to the alerts is needed. activeChanged
    // must come exactly once, so that whoever shows the state learns of it.
    list.removeRow(0);
    QCOMPARE(alerts.activeSensors(), QStringList());
    QCOMPARE(active.count(), 1);
    QCOMPARE(messages.count(), 0);
    // The key is no longer in the list, so the reading is dropped, though a rule in the file still
    // names it.
    alerts.evaluateSensor("cellar", 1005, 12, 50, kNaN);
    QCOMPARE(messages.count(), 0);

    list.add("cellar", "Cellar");
    // setRules() is not called again, so the rule must have been kept while the sensor was away.
    // The ended alert leaves no trace: the same 12 degrees count as a new crossing and are told,
    // with the own limit of 10.0.
    alerts.evaluateSensor("cellar", 1010, 12, 50, kNaN);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             "Cellar: Alert: Temperature above 10.0 °C, 12.00 °C at " + clock(1010) + ".");
}

// A sensor switched off or stopped ends its alerts as Stop does: quietly.
void TestSensorAlerts::stoppedSensorEndsQuietly()
{
    SensorList list;
    list.add("cellar", "Cellar");
    CAlerts alerts;
    alerts.setSensors(&list);
    alerts.setRules(json(kGeneralAbove25));
    alerts.evaluateSensor("cellar", 1000, 30, 50, kNaN);
    QCOMPARE(alerts.activeSensors(), QStringList{"cellar"});
    QSignalSpy messages(&alerts, &CAlerts::message);
    // "waiting" does not end an alert, "stopped" does. Both reach the alerts through the data
    // change of the list.
    list.row("cellar")->setData(QStringLiteral("waiting"), kStateRole);
    QCOMPARE(alerts.activeSensors(), QStringList{"cellar"});
    list.row("cellar")->setData(QStringLiteral("stopped"), kStateRole);
    QCOMPARE(alerts.activeSensors(), QStringList());
    QCOMPARE(messages.count(), 0);
    // Started again and still beyond: a new crossing, told again.
    list.row("cellar")->setData(QStringLiteral("recording"), kStateRole);
    alerts.evaluateSensor("cellar", 1100, 30, 50, kNaN);
    QCOMPARE(messages.count(), 1);
}

// The alert starts under the old name and ends under the new one. The rename must not end it, and
// the closing text must take the name the list holds by then.
void TestSensorAlerts::renamedSensor()
{
    SensorList list;
    list.add("cellar", "Cellar");
    CAlerts alerts;
    alerts.setSensors(&list);
    alerts.setRules(json(kGeneralAbove25));
    alerts.evaluateSensor("cellar", 1000, 30, 50, kNaN);
    list.row("cellar")->setData(QStringLiteral("Basement"), kNameRole);
    QSignalSpy messages(&alerts, &CAlerts::message);
    alerts.evaluateSensor("cellar", 1005, 20, 50, kNaN);
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.at(0).at(0).toString().startsWith("Basement: Alert over: "));
}

// "Notify when the sensor stops answering" holds for each sensor: told once per loss, with its
// return at its next reading.
void TestSensorAlerts::sensorLostAndBack()
{
    SensorList list;
    list.add("cellar", "Cellar");
    CAlerts alerts;
    alerts.setSensors(&list);
    QSignalSpy messages(&alerts, &CAlerts::message);
    // Unless asked for, a loss is not told. The failure still must not use up the one message:
    // once the setting is on, the next failure at 1005 is told, and the one at 1010 is not
    // repeated.
    alerts.sensorPollFailed("cellar", 1000, "no answer");
    QCOMPARE(messages.count(), 0);

    alerts.setNotifySensorLost(true);
    alerts.sensorPollFailed("cellar", 1005, "no answer");
    alerts.sensorPollFailed("cellar", 1010, "no answer");
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("Cellar: The sensor stopped answering."));
    // The main sensor's loss is its own.
    alerts.recordingResumed(1012);
    QCOMPARE(messages.count(), 1);
    // No rules are set in this test, so the messages are about the loss alone. A reading is itself
    // the sign that the sensor is back: the first one tells of the return, the one at 1020 has
    // nothing left to tell.
    alerts.evaluateSensor("cellar", 1015, 20, 50, kNaN);
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Cellar: The sensor answers again."));
    alerts.evaluateSensor("cellar", 1020, 20, 50, kNaN);
    QCOMPARE(messages.count(), 2);
}

// Each (sensor, rule) has a notification of its own: no key is two sensors', the main's are as
// they always were (the rule's place, -1 for its loss), and the notices' texts say the name.
void TestSensorAlerts::notificationKeys()
{
    const QVector<AlertRule> rules =
        rulesOf(array(R"([{"quantity":"humidity","above":60,"enabled":true,"forSeconds":0},
                  {"quantity":"temperature","above":25,"enabled":true,"forSeconds":0}])"));
    // The main set is built without a name, so the prefix tested below shrinks to ": " for it, and
    // its texts must not begin with that.
    AlertSet main(AlertChoice::mainKey());
    AlertSet cellar("cellar", "Cellar", 1);
    AlertSet attic("attic", "Attic", 2);
    // Shared by all three sets, so a key used twice fails the test within one sensor as well as
    // between two. Each set adds two rule keys and one for its loss, nine in the end.
    QSet<int> keys;
    for (AlertSet* set : {&main, &cellar, &attic}) {
        // The reading of 30 degrees and 70 % is beyond both limits, 25 and 60, so each set gives
        // two notices at once.
        set->setRules(rules, Units::Choice());
        // An output of evaluate(). Starting from false, it shows that the call itself reported the
        // change.
        bool changed = false;
        const QVector<AlertNotice> notices =
            set->evaluate(1000, 30, 70, kNaN, Units::Choice(), changed);
        QVERIFY(changed);
        QCOMPARE(notices.size(), 2);
        for (const AlertNotice& notice : notices) {
            QVERIFY(!keys.contains(notice.key));
            keys.insert(notice.key);
            QCOMPARE(notice.summary.startsWith(set->name() + ": "), !set->name().isEmpty());
            QCOMPARE(notice.body.startsWith(set->name() + ": "), !set->name().isEmpty());
        }
        const QVector<AlertNotice> lost = set->pollFailed(1005, "gone", true);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!keys.contains(lost.at(0).key));
        keys.insert(lost.at(0).key);
        if (set == &main) {
            // Keys follow the places in the file: humidity is first and has 0, temperature has 1.
            // An order by quantity name would look the same here, so keep the rules' order in mind
            // when adding one.
            QCOMPARE(notices.at(0).key, 0);
            QCOMPARE(notices.at(1).key, 1);
            QCOMPARE(lost.at(0).key, CAlerts::kSensorKey);
            QCOMPARE(lost.at(0).summary, QStringLiteral("The sensor stopped answering"));
        }
    }
    // Far from the desktop's own notice (CDesktop).
    for (const int key : keys)
        QVERIFY(qAbs(key) < (1 << 20));
}

// Each row expects the whole file after the edit, not just the changed rule, so that a rule lost,
// moved or altered on the way fails as well.
void TestSensorAlerts::sensorLimits_data()
{
    QTest::addColumn<QByteArray>("alerts");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("edit"); // "limit", "enabled", "hysteresis", "useGeneral"
    QTest::addColumn<bool>("above");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written"); // compact, or "refused: <problem>"

    // The field "x" stands for one the form has no input for. It has to outlast an edit, and it
    // goes along when the rule is copied for a sensor.
    const QByteArray general =
        R"({"enabled":true,"forSeconds":30,"hysteresis":0.5,"quantity":"temperature","x":1,"above":25})";
    const QByteArray gone =
        R"({"enabled":true,"quantity":"temperature","above":10,"sensor":"gone"})";
    const QByteArray file = "[" + general + "," + gone + "]";

    // The general rule keeps its 25. A copy of it with the limit -15 and the sensor's key goes to
    // the end of the file, taking over the 30 seconds, the hysteresis of 0.5 and "enabled".
    QTest::newRow("limit typed over the general one: its own copy")
        << file << "cellar"
        << "limit" << true << "-15"
        << QByteArray(R"([{"above":25,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","x":1},)"
                      R"({"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"},)"
                      R"({"above":-15,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","sensor":"cellar","x":1}])");
    QTest::newRow("switched off over the general one: its own, off")
        << file << "freezer"
        << "enabled" << true << "false"
        << QByteArray(R"([{"above":25,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","x":1},)"
                      R"({"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"},)"
                      R"({"above":25,"enabled":false,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","sensor":"freezer","x":1}])");
    // There is no rule below to copy, so a new one is made: the shared 30 seconds and 0.5 come
    // from the fields shown, and "x" is absent. It starts switched off, so typing a limit does not
    // by itself start alerts.
    QTest::newRow("a direction the general rules lack: its own, off")
        << file << "main"
        << "limit" << false << "2"
        << QByteArray(R"([{"above":25,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","x":1},)"
                      R"({"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"},)"
                      R"({"below":2,"enabled":false,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","sensor":"main"}])");
    // The rule stays first in the file and stays off, with 8 replaced by 9. It has no hysteresis
    // or waiting time of its own, and the edit of the limit does not write the ones shown beside
    // it into the rule.
    QTest::newRow("own rule edited in its place")
        << QByteArray(
               R"([{"quantity":"temperature","above":8,"enabled":false,"sensor":"cellar"},)" +
               general + "]")
        << "cellar"
        << "limit" << true << "9"
        << QByteArray(R"([{"above":9,"enabled":false,"quantity":"temperature","sensor":"cellar"},)"
                      R"({"above":25,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","x":1}])");
    // Hysteresis is one field for both directions. The cellar's own rule below gets the 1 in its
    // place; for above it has only the general rule, so a copy with the 1 is appended and the
    // general rule stays without one.
    QTest::newRow("hysteresis into both directions: both its own")
        << QByteArray(R"([{"quantity":"temperature","above":25,"enabled":true},)"
                      R"({"quantity":"temperature","below":2,"enabled":false,"sensor":"cellar"}])")
        << "cellar"
        << "hysteresis" << true << "1"
        << QByteArray(R"([{"above":25,"enabled":true,"quantity":"temperature"},)"
                      R"({"below":2,"enabled":false,"hysteresis":1,"quantity":"temperature",)"
                      R"("sensor":"cellar"},)"
                      R"({"above":25,"enabled":true,"hysteresis":1,"quantity":"temperature",)"
                      R"("sensor":"cellar"}])");
    // 0.5 is what the general rule already gives the cellar, so no copy is made. A needless copy
    // would cut the sensor off from later changes of the general rule.
    QTest::newRow("an edit that changes nothing writes nothing new")
        << file << "cellar"
        << "hysteresis" << true << "0.5"
        << QByteArray(R"([{"above":25,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","x":1},)"
                      R"({"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"}])");
    QTest::newRow("a refused limit")
        << file << "cellar"
        << "limit" << true << "warm" << QByteArray("refused: must be a number");
    QTest::newRow("general edit leaves the sensors' rules")
        << file << ""
        << "limit" << true << "27"
        << QByteArray(R"([{"above":27,"enabled":true,"forSeconds":30,"hysteresis":0.5,)"
                      R"("quantity":"temperature","x":1},)"
                      R"({"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"}])");
    // The rule of the gone sensor is neither edited nor taken as a model: its 10 stays, and its
    // missing fields are not copied. The new general rule starts switched off with 60 seconds and
    // a hysteresis of 0.5.
    QTest::newRow("general edit with only a sensor's rule: a general one added")
        << QByteArray("[" + gone + "]") << ""
        << "limit" << true << "27"
        << QByteArray(R"([{"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"},)"
                      R"({"above":27,"enabled":false,"forSeconds":60,"hysteresis":0.5,)"
                      R"("quantity":"temperature"}])");
    // Of the cellar's three rules the two for temperature go, above 8 and below 1, in one step.
    // Its humidity rule and the gone sensor's rule stay in their order.
    QTest::newRow("use All sensors removes its own rules of the quantity only")
        << QByteArray(R"([{"quantity":"temperature","above":8,"enabled":false,"sensor":"cellar"},)"
                      R"({"quantity":"humidity","above":80,"enabled":true,"sensor":"cellar"},)"
                      R"({"quantity":"temperature","below":1,"enabled":true,"sensor":"cellar"},)" +
                      gone + "]")
        << "cellar"
        << "useGeneral" << true << ""
        << QByteArray(R"([{"above":80,"enabled":true,"quantity":"humidity","sensor":"cellar"},)"
                      R"({"above":10,"enabled":true,"quantity":"temperature","sensor":"gone"}])");
}

// The Options page's edits for one sensor: a direction the edit changed becomes the sensor's
// own rule, every other rule of the file stays as it is, a removed sensor's too.
void TestSensorAlerts::sensorLimits()
{
    QFETCH(QByteArray, alerts);
    QFETCH(QString, sensor);
    QFETCH(QString, edit);
    QFETCH(bool, above);
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    CAlerts form;
    const QVariant file = json(alerts.constData());
    // The shared fields as the page shows them beside the typed limit.
    const QVariantMap shown = form.shownLimits(file, "temperature", sensor);
    QVariantMap answer;
    if (edit == "limit")
        answer = form.editLimit(file, "temperature", above, text,
                                shown.value("hysteresis").toMap().value("text").toString(),
                                shown.value("forSeconds").toMap().value("text").toString(), sensor);
    else if (edit == "enabled")
        answer = form.editEnabled(file, "temperature", above, text == "true", sensor);
    else if (edit == "hysteresis")
        answer = form.editShared(file, "temperature", edit, text, sensor);
    else
        answer = form.useGeneral(file, "temperature", sensor);
    QCOMPARE(compact(answer), QString::fromUtf8(written));
    // What the page writes the alerts take: nothing of it is damaged.
    if (answer.contains("alerts")) {
        CAlerts alerts;
        // Connected ahead of setRules(), since a complaint about the rules would come during that
        // call.
        QSignalSpy messages(&alerts, &CAlerts::message);
        alerts.setRules(answer.value("alerts"));
        QCOMPARE(messages.count(), 0);
    }
}

// A sensor's view: per direction its own rule, else the general one, with which is which; the
// general view never shows a sensor's rule.
void TestSensorAlerts::sensorLimitsShown()
{
    const QJsonArray file =
        array(R"([{"quantity":"temperature","above":25,"enabled":true,"hysteresis":1},
                  {"quantity":"temperature","below":-20,"enabled":false,"sensor":"freezer"},
                  {"quantity":"temperature","below":3,"enabled":true,"sensor":"gone"}])");
    // The freezer has an own rule below but none above, so the view mixes both sources: 25 from
    // the general rule and -20 from its own. One own direction is enough for "own" of the whole
    // quantity to be true.
    const QVariantMap freezer = SensorLimits::shown(file, "freezer", "temperature");
    QCOMPARE(freezer.value("own").toBool(), true);
    QCOMPARE(freezer.value("above").toMap().value("text").toString(), QStringLiteral("25"));
    QCOMPARE(freezer.value("above").toMap().value("own").toBool(), false);
    QCOMPARE(freezer.value("above").toMap().value("enabled").toBool(), true);
    QCOMPARE(freezer.value("below").toMap().value("text").toString(), QStringLiteral("-20"));
    QCOMPARE(freezer.value("below").toMap().value("own").toBool(), true);
    QCOMPARE(freezer.value("below").toMap().value("enabled").toBool(), false);
    // The shared figures of the first direction shown: the general rule's above.
    QCOMPARE(freezer.value("hysteresis").toMap().value("text").toString(), QStringLiteral("1"));

    const QVariantMap cellar = SensorLimits::shown(file, "cellar", "temperature");
    QCOMPARE(cellar.value("own").toBool(), false);
    QCOMPARE(cellar.value("above").toMap().value("text").toString(), QStringLiteral("25"));
    // The file does have a rule below, but for other sensors. For the cellar there is neither an
    // own nor a general one, so nothing counts as stored, and the 3 of "gone" must not appear.
    QCOMPARE(cellar.value("below").toMap().value("stored").toBool(), false);
    QCOMPARE(SensorLimits::shown(file, "cellar", "humidity").value("own").toBool(), false);

    // Both rules below belong to a sensor, so the general view shows that direction as empty, even
    // though the file holds limits for it.
    const QVariantMap general = LimitsForm::shown(file, "temperature");
    QCOMPARE(general.value("below").toMap().value("stored").toBool(), false);
    QCOMPARE(general.value("below").toMap().value("text").toString(), QString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file, and moc's code needs the full class
// definition ahead of it.
QTEST_GUILESS_MAIN(TestSensorAlerts)
#include "tst_sensoralerts.moc"
