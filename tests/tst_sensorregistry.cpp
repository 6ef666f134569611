// The other sensors' entries in the options file: what is refused and why, what is kept as the
// user wrote it, and the keys, names and colours given to new sensors.
#include "publish/mqttpayloads.h"
#include "recording/sensorregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace SensorRegistry;

namespace {

// Text that does not parse is a mistake in the test data, so it ends the whole run through qFatal
// and does not just fail one row. Valid JSON whose top level is not an object, such as an array,
// comes back as an empty object.
QJsonObject parse(const QByteArray& aJson)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(aJson, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", qPrintable(error.errorString()));
    return document.object();
}

// Leaves out "main" and "applyToAll", so a setup read from this also shows what their absence
// means: an empty main name and applyToAll false.
QJsonObject withOthers(const QJsonArray& aOthers)
{
    return QJsonObject{{"others", aOthers}};
}

// A QJsonDocument holds an object or an array at its top level, so the value goes into an array of
// one first. That way the bare number 42 can be compared as text too, as "[42]".
QByteArray compact(const QJsonValue& aValue)
{
    return QJsonDocument(QJsonArray{aValue}).toJson(QJsonDocument::Compact);
}

// Key and port are the two members an entry is refused without. An empty aName leaves "name" out
// altogether, which is not a damaged name: the entry takes its default without a line in the log.
QJsonObject sensor(const QString& aKey, const QString& aName = QString())
{
    QJsonObject entry{{"key", aKey}, {"port", "/dev/ttyACM1"}};
    if (!aName.isEmpty())
        entry.insert("name", aName);
    return entry;
}

} // namespace

// Tests the registry from both ends: the rules on their own through keyProblem and nameProblem,
// and the same rules at work in fromJson, toJson and the makers of new keys and names. The two
// rule functions also serve as the measure for other results, since newKey and defaultName must
// produce what they accept. Each test builds its own input and shares no state with the others, so
// the order of the slots does not matter.
class TestSensorRegistry : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void names_data();
    void names();
    void namesOnLoad();
    void roundTrip_data();
    void roundTrip();
    void minimalEntryTakesDefaults();
    void refusedEntriesKeptAsWritten();
    void atMostEightOthers();
    void newKey_data();
    void newKey();
    void defaultName_data();
    void defaultName();
    void palette();
    void nextColour_data();
    void nextColour();
};

// Every key goes through the options file: a usable one makes an entry, any other refuses the
// entry with the reason and keeps it for writing back.
void TestSensorRegistry::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason"); // empty when the key is good

    QTest::newRow("publishing id") << "thermowisp_a1b2c3" << QString();
    QTest::newRow("digits and dash") << "cellar-2" << QString();
    QTest::newRow("one character") << "x" << QString();
    // This row and the next sit on either side of the limit: 64 characters pass, 65 are refused.
    QTest::newRow("64 characters") << QString(64, 'k') << QString();
    QTest::newRow("65 characters") << QString(65, 'k') << "is longer than 64 characters";
    // Every character of "main" is allowed, so this refusal comes from the reserved word alone.
    // "Main" in the next row already fails on its capital letter.
    QTest::newRow("main") << "main"
                          << "the key \"main\" is the main sensor's";
    QTest::newRow("upper case") << "Main"
                                << "may hold only a-z, 0-9, \"_\" and \"-\"";
    // Expects the whole text, to hold that the message quotes the key it refuses. The rows after
    // it settle for a fragment.
    QTest::newRow("parent folder") << "../x"
                                   << "the key \"../x\" may hold only a-z, 0-9, \"_\" and \"-\"";
    QTest::newRow("slash") << "a/b"
                           << "may hold only";
    QTest::newRow("space") << "a b"
                           << "may hold only";
    // A letter in Unicode but outside a-z, so a test for letters in general would wrongly let it
    // through.
    QTest::newRow("accent") << "caf\u00e9"
                            << "may hold only";
    QTest::newRow("empty") << ""
                           << "the key is empty";
}

// Checks the rule first directly and then by way of fromJson, where the refusal must carry the
// very text keyProblem gives.
void TestSensorRegistry::keys()
{
    QFETCH(QString, key);
    QFETCH(QString, reason);
    // Every string contains the empty one, so for a good key this line proves nothing. The
    // comparison after it does, by asking that problem and reason are empty together.
    QVERIFY(keyProblem(key).contains(reason));
    QCOMPARE(keyProblem(key).isEmpty(), reason.isEmpty());

    // The port and the name are usable, so only the key can bring a problem.
    const QJsonObject entry{{"key", key}, {"port", "/dev/ttyACM1"}, {"name", "Cellar"}};
    QStringList problems;
    // The good entry in front makes the tested one number 2, as the log counts from one. It also
    // shows that a refusal leaves its neighbour alone.
    const Setup setup = fromJson(withOthers({sensor("first"), entry}), problems);
    if (reason.isEmpty()) {
        QCOMPARE(problems, QStringList());
        QCOMPARE(setup.others.size(), 2);
        QCOMPARE(setup.others.at(1).key, key);
        QVERIFY(setup.refused.isEmpty());
    } else {
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first(),
                 QStringLiteral("Sensor entry 2 refused: %1.").arg(keyProblem(key)));
        QCOMPARE(setup.others.size(), 1);
        // The refused value must still hold all its members, the name included, since it is what
        // gets written back.
        QCOMPARE(setup.refused, QVector<QJsonValue>{entry});
    }
}

// The column "others" holds the names already taken. They are passed in, as nameProblem has no
// setup to look them up in.
void TestSensorRegistry::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QString>("reason"); // empty when the name is good

    QTest::newRow("plain") << "Cellar" << QStringList{"Kitchen"} << QString();
    // Names may hold letters beyond a-z, which keys may not.
    QTest::newRow("accents") << "Bo\u00eete \u00e0 gants" << QStringList() << QString();
    QTest::newRow("40 characters") << QString(40, 'n') << QStringList() << QString();
    QTest::newRow("41 characters")
        << QString(41, 'n') << QStringList() << "is longer than 40 characters";
    // The clash is with the second name in the list, so the search has to go through all of it and
    // ignore case. The message quotes the name as given, "cellar", and not the one it clashes
    // with.
    QTest::newRow("same but for case") << "cellar" << QStringList{"Kitchen", "CELLAR"}
                                       << "the name \"cellar\" is already another sensor's";
    QTest::newRow("tab") << "Cel\tlar" << QStringList() << "the name holds a control character";
    // A line feed at the end is refused, not trimmed away. Trimming before the check would let
    // this name pass.
    QTest::newRow("new line") << "Cellar\n" << QStringList() << "control character";
    QTest::newRow("bell") << "Cellar\u0007" << QStringList() << "control character";
    QTest::newRow("empty") << "" << QStringList() << "the name is empty";
    // Blanks alone count as no name, although the string has a length of 3.
    QTest::newRow("blank") << "   " << QStringList() << "the name is empty";
}

void TestSensorRegistry::names()
{
    QFETCH(QString, name);
    QFETCH(QStringList, others);
    QFETCH(QString, reason);
    QVERIFY2(nameProblem(name, others).contains(reason), qPrintable(nameProblem(name, others)));
    // Carries the good rows, because an empty reason is found in any text.
    QCOMPARE(nameProblem(name, others).isEmpty(), reason.isEmpty());
}

// A damaged name keeps its entry: the name is left empty for the default, and the log says why.
// Uniqueness counts the main sensor's name and the names read before.
void TestSensorRegistry::namesOnLoad()
{
    // "a" keeps its name. "b" clashes with it, "c" clashes with the main sensor, "d" is one
    // character too long and "e" ends in a line feed. "f" has no name at all, so it brings no
    // problem: six entries, four problems.
    QJsonArray others{sensor("a", "Cellar"),      sensor("b", "CELLAR"),
                      sensor("c", "living ROOM"), sensor("d", QString(41, 'n')),
                      sensor("e", "Attic\n"),     sensor("f")};
    QJsonObject value = withOthers(others);
    value.insert("main", QJsonObject{{"name", "Living room"}, {"colour", "#ffd700"}});
    QStringList problems;
    const Setup setup = fromJson(value, problems);

    QCOMPARE(setup.mainName, QStringLiteral("Living room"));
    QCOMPARE(setup.others.size(), 6);
    QStringList names;
    for (const Entry& entry : setup.others)
        names.append(entry.name);
    // The four damaged names and the absent one end up the same here; only the log tells them
    // apart.
    QCOMPARE(names, (QStringList{"Cellar", "", "", "", "", ""}));
    QCOMPARE(problems.size(), 4);
    for (int i = 0; i < problems.size(); ++i) {
        // Entry 1 is good and entries 2 to 5 fail in order, so problem 0 belongs to entry 2 and
        // problem 3 to entry 5.
        QVERIFY2(problems.at(i).startsWith(QStringLiteral("Sensor entry %1: ").arg(i + 2)),
                 qPrintable(problems.at(i)));
        QVERIFY(problems.at(i).endsWith("it takes the default name."));
    }
    QVERIFY(problems.at(0).contains("\"CELLAR\" is already another sensor's"));
    QVERIFY(problems.at(1).contains("\"living ROOM\" is already another sensor's"));
    QVERIFY(setup.refused.isEmpty());
}

// Both columns are parsed before they are compared, so spacing and the order of members in these
// texts do not count.
void TestSensorRegistry::roundTrip_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray full = R"({"main": {"name": "Living room", "colour": "#ffd700",
        "serialNumber": "MAIN01", "location": "1-1:1.0"}, "applyToAll": true,
        "others": [{"key": "thermowisp_a1b2c3", "name": "Cellar", "colour": "#00bfff",
        "enabled": true, "port": "/dev/ttyACM1", "serialNumber": "A1B2C3", "vendorId": 4660,
        "productId": 1, "location": "1-2:1.0", "model": "Pellion SHT30"}]})";
    QTest::newRow("full entry") << full << full;
    // "note" and "since" mean nothing to the registry and must survive, the nested array included.
    // The capitals in "#FF6347" stay, and so does the port without its folder. A vendorId of 0 is
    // a real value and must not be taken for a missing one.
    const QByteArray unknown = R"({"main": {"name": "Living room", "colour": "#ffd700"},
        "applyToAll": false, "others": [{"key": "attic", "name": "Attic", "colour": "#FF6347",
        "enabled": false, "port": "ttyUSB0", "note": "by the window", "since": [2025, 3],
        "vendorId": 0, "productId": 65535}]})";
    QTest::newRow("unknown members, ids at both ends") << unknown << unknown;
    // What a hand-written entry leaves out stays out; only "enabled" is written as taken.
    QTest::newRow("minimal entry")
        << QByteArray(R"({"others": [{"key": "cellar", "port": "/dev/ttyACM1"}]})")
        << QByteArray(R"({"main": {}, "applyToAll": false,
               "others": [{"key": "cellar", "port": "/dev/ttyACM1", "enabled": true}]})");
}

// Reads and writes twice: the first pass is held against the expected text, the second against the
// first.
void TestSensorRegistry::roundTrip()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    QStringList problems;
    const QJsonObject once = toJson(fromJson(parse(written), problems));
    // Needed before the comparison: a refused entry is also written back unchanged, so without
    // this check a row could match although its entry was never read.
    QCOMPARE(problems, QStringList());
    // Compares the indented text and not the objects, so that a failure prints JSON that can be
    // read.
    QCOMPARE(QJsonDocument(once).toJson(), QJsonDocument(parse(expected)).toJson());
    // What was written reads back to itself.
    const QJsonObject twice = toJson(fromJson(once, problems));
    QCOMPARE(problems, QStringList());
    QCOMPARE(twice, once);
}

// Looks at the Setup itself, where the round trip sees only the JSON made from it.
void TestSensorRegistry::minimalEntryTakesDefaults()
{
    QStringList problems;
    const Setup setup =
        fromJson(withOthers({parse(R"({"key": "k", "port": "ttyACM1"})")}), problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(setup.others.size(), 1);
    const Entry& entry = setup.others.first();
    // The port stays as written; no "/dev/" is put in front.
    QCOMPARE(entry.port, QStringLiteral("ttyACM1"));
    QVERIFY(entry.enabled);
    // A flag of its own, because 0 is a valid id and could not stand for "none given".
    QVERIFY(!entry.hasIds);
    QVERIFY(entry.name.isEmpty());
    QVERIFY(entry.colour.isEmpty());
    QVERIFY(entry.serialNumber.isEmpty());
    QVERIFY(entry.location.isEmpty());
    QVERIFY(entry.unknown.isEmpty());
    QVERIFY(!setup.applyToAll);
    QVERIFY(setup.mainName.isEmpty());
}

// Whatever cannot be used is written back exactly as it was, after the good entries.
void TestSensorRegistry::refusedEntriesKeptAsWritten()
{
    // The first entry is good and each of the nine after it breaks one rule. Their order has to
    // match the list of reasons below. The fourth repeats the key of the first, and "barn" gives a
    // vendorId without a productId. The array sits in a member "o" because parse returns objects.
    const QJsonArray others = parse(R"({"o": [
        {"key": "cellar", "port": "/dev/ttyACM1", "name": "Cellar"},
        {"key": "../x", "port": "/dev/ttyACM2", "name": "Attic", "extra": [1, {"a": null}]},
        42,
        {"key": "cellar", "port": "/dev/ttyACM3"},
        {"port": "/dev/ttyACM4"},
        {"key": "garage"},
        {"key": "shed", "port": "/dev/ttyACM5", "vendorId": "1234", "productId": 1},
        {"key": "barn", "port": "/dev/ttyACM6", "vendorId": 4660},
        {"key": "loft", "port": "/dev/ttyACM7", "enabled": "yes"},
        {"key": "porch", "port": "/dev/ttyACM8", "serialNumber": 7}
    ]})")
                                  .value("o")
                                  .toArray();
    QStringList problems;
    const Setup setup = fromJson(withOthers(others), problems);

    QCOMPARE(setup.others.size(), 1);
    // One kept and nine refused make ten, so no entry is lost.
    QCOMPARE(setup.refused.size(), others.size() - 1);
    QCOMPARE(problems.size(), others.size() - 1);
    // One reason for each refused entry, in file order: reason 0 belongs to the entry at index 1.
    const QStringList reasons{"may hold only",
                              "it is not an object",
                              "already another sensor's",
                              "it has no key",
                              "it has no port",
                              "\"vendorId\" is not a whole number",
                              "go together",
                              "\"enabled\" is neither true nor false",
                              "\"serialNumber\" is not a text"};
    // With i = 0 this compares the first refused value with the entry at index 1, which the log
    // calls entry 2.
    for (int i = 0; i < setup.refused.size(); ++i) {
        QCOMPARE(compact(setup.refused.at(i)), compact(others.at(i + 1)));
        QVERIFY2(problems.at(i).startsWith(QStringLiteral("Sensor entry %1 refused: ").arg(i + 2)),
                 qPrintable(problems.at(i)));
        QVERIFY2(problems.at(i).contains(reasons.at(i)), qPrintable(problems.at(i)));
    }
    const QJsonArray written = toJson(setup).value("others").toArray();
    QCOMPARE(written.size(), others.size());
    // Starts at 1 because the good entry gains "enabled": true when written and no longer equals
    // its source. The indices agree only because the one good entry stands first; refused entries
    // follow the good ones.
    for (int i = 1; i < written.size(); ++i)
        QCOMPARE(compact(written.at(i)), compact(others.at(i)));
}

// Only usable entries count: a refused one in between leaves room for another.
void TestSensorRegistry::atMostEightOthers()
{
    QJsonArray others;
    // Makes eleven entries: s1 to s3, BAD as number 4, then s4 to s10. This puts s8 at number 9,
    // s9 at 10 and s10 at 11.
    for (int i = 1; i <= 10; ++i) {
        others.append(sensor(QStringLiteral("s%1").arg(i)));
        if (i == 3)
            others.append(sensor("BAD"));
    }
    QStringList problems;
    const Setup setup = fromJson(withOthers(others), problems);

    QCOMPARE(setup.others.size(), kMaxOthers);
    // If BAD took up a place, the last sensor kept would be s7.
    QCOMPARE(setup.others.last().key, QStringLiteral("s8"));
    // BAD for its key, then s9 and s10 for want of room. Those over the limit are kept for writing
    // back like any other refused entry.
    QCOMPARE(setup.refused.size(), 3);
    QCOMPARE(setup.refused.at(1), QJsonValue(sensor("s9")));
    QCOMPARE(setup.refused.at(2), QJsonValue(sensor("s10")));
    QCOMPARE(problems,
             (QStringList{QStringLiteral("Sensor entry 4 refused: %1.").arg(keyProblem("BAD")),
                          "Sensor entry 10 refused: at most 8 other sensors are recorded.",
                          "Sensor entry 11 refused: at most 8 other sensors are recorded."}));
}

void TestSensorRegistry::newKey_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("key");

    // The expected ids come from the publishing code, so these rows hold that a new key equals the
    // id the sensor is published under. "machine" must be the same text that newKey() passes
    // below, or the placeholder row no longer matches.
    const QString id = MqttPayloads::sensorId("A1B2C3", "machine", "/dev/ttyACM1");
    const QString hashed = MqttPayloads::sensorId("0000", "machine", "/dev/ttyACM1");
    QTest::newRow("the publishing id") << "A1B2C3"
                                       << "/dev/ttyACM1" << QStringList() << id;
    QTest::newRow("placeholder: machine and port") << "0000"
                                                   << "/dev/ttyACM1" << QStringList() << hashed;
    // Numbering starts at 2; the key without a suffix counts as the first.
    QTest::newRow("taken") << "A1B2C3"
                           << "/dev/ttyACM1" << QStringList{id} << id + "-2";
    // The list has the suffixed key in front, so what counts is whether a key is in it and not
    // where.
    QTest::newRow("taken twice") << "A1B2C3"
                                 << "/dev/ttyACM1" << QStringList{id + "-2", id} << id + "-3";
    // Keys are compared exactly, unlike names.
    QTest::newRow("taken in other case is free")
        << "A1B2C3"
        << "/dev/ttyACM1" << QStringList{id.toUpper()} << id;
    // Capitals are lowered, and the slash and the blank each become "_".
    QTest::newRow("unsafe characters") << "Ab/C d"
                                       << "/dev/ttyACM1" << QStringList() << "thermowisp_ab_c_d";

    // The serial has 64 characters and the prefix 11, so the id has 75 and loses its last 11 to
    // fit the limit.
    const QString longSerial = QString(30, 'a') + QString(30, 'b') + "cdef";
    const QString longId = "thermowisp_" + longSerial.toLower();
    QTest::newRow("long serial cut")
        << longSerial << "/dev/ttyACM1" << QStringList() << longId.left(64);
    // The suffix counts towards the 64: 62 characters of the id and 2 of "-2". Cutting after
    // adding it would remove the suffix and give the taken key again.
    QTest::newRow("long serial cut before its suffix")
        << longSerial << "/dev/ttyACM1" << QStringList{longId.left(64)} << longId.left(62) + "-2";
    // Takes the cut id and its suffixes 2 to 10. From 10 on the suffix has three characters, so
    // one more of the id goes: 61 and "-11" make 64.
    QStringList many{longId.left(64)};
    for (int i = 2; i <= 9; ++i)
        many.append(longId.left(62) + QStringLiteral("-%1").arg(i));
    many.append(longId.left(61) + "-10");
    QTest::newRow("two-digit suffix")
        << longSerial << "/dev/ttyACM1" << many << longId.left(61) + "-11";
}

void TestSensorRegistry::newKey()
{
    QFETCH(QString, serial);
    QFETCH(QString, port);
    QFETCH(QStringList, taken);
    QFETCH(QString, key);
    const QString made = SensorRegistry::newKey(serial, "machine", port, taken);
    QCOMPARE(made, key);
    // The made key must pass the rule that fromJson applies, or the new sensor's entry would be
    // refused when read back.
    QCOMPARE(keyProblem(made), QString());
    QVERIFY(!taken.contains(made));
}

void TestSensorRegistry::defaultName_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");

    // Only the last four characters of the serial are used: "A1B2C3D4" gives "C3D4".
    QTest::newRow("model and serial") << "Pellion SHT30"
                                      << "A1B2C3D4"
                                      << "/dev/ttyACM1" << QStringList() << "Pellion SHT30 C3D4";
    // Blanks around the serial go first; the two characters left are used whole.
    QTest::newRow("short serial") << "Pellion"
                                  << " 3C "
                                  << "/dev/ttyACM1" << QStringList() << "Pellion 3C";
    // A serial of zeros tells nothing apart, so the port takes its place, in brackets and without
    // its folder.
    QTest::newRow("placeholder serial: port")
        << "Pellion"
        << "000000000000"
        << "/dev/ttyACM1" << QStringList() << "Pellion (ttyACM1)";
    QTest::newRow("short port name") << "Pellion"
                                     << ""
                                     << "ttyUSB0" << QStringList() << "Pellion (ttyUSB0)";
    // A blank model counts as none and "Sensor" stands in for it.
    QTest::newRow("no model") << " "
                              << "A1B2C3D4"
                              << "/dev/ttyACM1" << QStringList() << "Sensor C3D4";
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << "" << QStringList() << "Sensor";
    // Names clash regardless of case, so the capitals in the list still force a number.
    QTest::newRow("taken in other case")
        << "Pellion"
        << "A1B2C3D4"
        << "/dev/ttyACM1" << QStringList{"PELLION C3D4"} << "Pellion C3D4 2";
    QTest::newRow("taken twice") << "Pellion"
                                 << "A1B2C3D4"
                                 << "/dev/ttyACM1" << QStringList{"Pellion C3D4", "pellion c3d4 2"}
                                 << "Pellion C3D4 3";
    // 20 + 1 + 30 = 51 characters. The cut to 40 falls inside the model, so nothing of the serial
    // is left in the name.
    const QString longModel = QString(20, 'M') + " " + QString(30, 'N');
    QTest::newRow("cut to 40") << longModel << "A1B2C3D4"
                               << "/dev/ttyACM1" << QStringList() << longModel.left(40);
    // 38 characters and the two of " 2" make 40.
    QTest::newRow("cut before its number")
        << longModel << "A1B2C3D4"
        << "/dev/ttyACM1" << QStringList{longModel.left(40)} << longModel.left(38) + " 2";
    // The taken name has exactly 40 characters. Cut to 38 it ends in its blank, which is dropped
    // before " 2" is added, so the result has 39.
    QTest::newRow("no space doubled at the cut")
        << QString(37, 'M') + " NN"
        << ""
        << "" << QStringList{QString(37, 'M') + " NN"} << QString(37, 'M') + " 2";
    // The tab becomes a blank; left in, it would make a name that nameProblem refuses.
    QTest::newRow("control character from the device") << "Pel\tlion"
                                                       << ""
                                                       << "" << QStringList() << "Pel lion";
}

void TestSensorRegistry::defaultName()
{
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(QString, port);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    const QString made = SensorRegistry::defaultName(model, serial, port, taken);
    QCOMPARE(made, name);
    // A default name is one the user could have given.
    QCOMPARE(nameProblem(made, taken), QString());
}

void TestSensorRegistry::palette()
{
    const QStringList colours = SensorRegistry::palette();
    // One colour for the main sensor and one for each of the eight others.
    QCOMPARE(colours.size(), 9);
    QCOMPARE(colours.first(), QStringLiteral("#ffd700"));
    // A set drops repeats, so equal sizes mean that no two colours are the same.
    QCOMPARE(QSet<QString>(colours.begin(), colours.end()).size(), colours.size());
    const QRegularExpression form("^#[0-9a-f]{6}$");
    for (const QString& colour : colours)
        QVERIFY2(form.match(colour).hasMatch(), qPrintable(colour));
}

void TestSensorRegistry::nextColour_data()
{
    QTest::addColumn<QStringList>("used");
    // Rows name a place and not a colour, so palette colours can change without touching them.
    QTest::addColumn<int>("index"); // into the palette

    const QStringList all = SensorRegistry::palette();
    QTest::newRow("none used") << QStringList() << 0;
    QTest::newRow("main's used, other case") << QStringList{all.at(0).toUpper()} << 1;
    // The lowest unused place wins, whatever the order of the list: 0, 1, 2 and 4 are used, so 3
    // is next.
    QTest::newRow("a gap") << QStringList{all.at(0), all.at(2), all.at(1), all.at(4)} << 3;
    // Going by the length of the list would give 2 here.
    QTest::newRow("foreign colours ignored") << QStringList{"#123456", all.at(0)} << 1;
    QTest::newRow("all nine: again from the first") << all << 0;
    // The first colour is used twice and the others once, so the second is next: the colour used
    // least wins, and the earliest of equals.
    QTest::newRow("ten: the second round goes on")
        << QStringList(all) + QStringList{all.at(0)} << 1;
}

void TestSensorRegistry::nextColour()
{
    QFETCH(QStringList, used);
    QFETCH(int, index);
    QCOMPARE(SensorRegistry::nextColour(used), SensorRegistry::palette().at(index));
}

// Runs without an application object, as nothing here needs an event loop. The include after it
// brings in the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_APPLESS_MAIN(TestSensorRegistry)
#include "tst_sensorregistry.moc"
