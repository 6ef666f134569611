// The options file against real files in a temporary application directory: what load accepts
// and what it says about the rest, what save keeps, the generic values of later features, and the
// session's autostart entry in a temporary configuration folder.
#include "app/qmltypes.h"
#include "common/appdirectory.h"
#include "common/fieldtext.h"
#include "filebytes.h"
#include "options/autostartentry.h"
#include "options/coptions.h"

#include "spytexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Bare file name: COptions::filename() is compared with it as it stands, and path() puts the
// temporary folder in front.
const QString kFile = QStringLiteral("Thermowisp_Desktop.options.json");
// kFile with ".bad" at the end, the name load() gives to a file it cannot use. One such name
// exists, so a later unusable file replaces an earlier one.
const QString kAside = QStringLiteral("Thermowisp_Desktop.options.json.bad");
const QString kEntry = QStringLiteral("thermowisp-desktop.desktop");

// Compared byte for byte, so key order and layout matter: a QJsonObject keeps its keys sorted, and
// the indented form of QJsonDocument uses four spaces and ends with a line feed. The
// keepRecordingWhenClosed switch is absent because it is written only after it has been set.
const QByteArray kDefaultFile = "{\n"
                                "    \"reconnect\": false,\n"
                                "    \"startRecordingOnLaunch\": false\n"
                                "}\n";

// A file with keys of later versions and of other features, of every JSON type.
const QByteArray kForeignFile = R"({
    "alerts": [{"quantity": "temperature", "above": 30.5, "enabled": true},
               {"quantity": "humidity", "below": -0.25, "sound": null}],
    "mqtt": {"host": "broker.local", "port": 1883, "topics": {"temperature": "home/t"},
             "retain": false, "qos": [0, 1, 2], "empty": {}},
    "notifySensorLost": true,
    "count": 12345678901,
    "ratio": 1e-7,
    "negative": -42,
    "text": "quote \u0022 backslash \u005c tab \t \u00e9 \ud83d\ude00",
    "nothing": null,
    "list": [],
    "reconnect": true
})";

// Both message signals and the change signals of one options object.
struct Spies
{
    // Counts start at construction. A test that prepares its options first and creates the spies
    // afterwards therefore sees only the signals of the call it is about. The signal of
    // keepRecordingWhenClosed is not among them; the tests of that switch attach a spy of their
    // own.
    explicit Spies(COptions& aOptions)
        : messages(&aOptions, &COptions::message), errors(&aOptions, &COptions::errorMessage),
          startRecording(&aOptions, &COptions::startRecordingOnLaunchChanged),
          reconnect(&aOptions, &COptions::reconnectChanged),
          startWithSession(&aOptions, &COptions::startWithSessionChanged),
          values(&aOptions, &COptions::valueChanged)
    {}

    QStringList messageTexts() const { return texts(messages); }
    QStringList errorTexts() const { return texts(errors); }
    // The keys in the order in which they were reported. The tests compare the whole list, so a
    // key too many or another order fails as well.
    QStringList changedKeys() const { return texts(values); }

    QSignalSpy messages;
    QSignalSpy errors;
    QSignalSpy startRecording;
    QSignalSpy reconnect;
    QSignalSpy startWithSession;
    QSignalSpy values;
};

// Text that does not parse, or whose top level is not an object, gives an empty object. value() of
// a key is then undefined, and the comparison in the caller fails instead of the helper.
QJsonObject readObject(const QString& aPath)
{
    return QJsonDocument::fromJson(readBytes(aPath)).object();
}

// As with readObject(), broken JSON ends up as an empty object. A caller that uses the result as
// its expectation must check that it is not empty, or two empty objects would compare equal.
QJsonObject parsed(const QByteArray& aJson)
{
    return QJsonDocument::fromJson(aJson).object();
}

// Returns the first line that starts with "Exec=", key included, or a null string if there is
// none. The split is at real line feeds; a line feed inside the path is written as a backslash and
// an "n", so it does not break the line.
QString execLine(const QString& aEntryText)
{
    const QStringList lines = aEntryText.split(QLatin1Char('\n'));
    const auto exec = std::find_if(lines.cbegin(), lines.cend(), [](const QString& aLine) {
        return aLine.startsWith(QLatin1String("Exec="));
    });
    return exec == lines.cend() ? QString() : *exec;
}

// What desktop-file-validate says about a file, with its exit code; empty text and 0 when valid.
QString validation(const QString& aPath)
{
    QProcess process;
    // Complaints on the error channel become part of the returned text, so they show up in the
    // failed comparison.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("desktop-file-validate"), {aPath});
    // False when the program could not be started as well as when it runs past the default limit
    // of 30 seconds.
    if (!process.waitForFinished())
        return QStringLiteral("did not finish");
    // The output stands before the exit code. A caller that expects exactly "exit code 0" thus
    // also rejects a file that draws a warning while the program still exits with 0.
    return QString::fromUtf8(process.readAll()) +
           QStringLiteral("exit code %1").arg(process.exitCode());
}

// An environment variable as it was before a test, put back after it.
class SavedVariable
{
public:
    // The pointer is kept, not the text, so the name must outlive the object; the callers pass
    // string literals.
    explicit SavedVariable(const char* aName) : m_name(aName)
    {
        // qgetenv() gives an empty array for an unset variable too. Asking first keeps "unset" and
        // "set to nothing" apart, so the destructor can restore either.
        if (qEnvironmentVariableIsSet(aName))
            m_value = qgetenv(aName);
    }
    ~SavedVariable()
    {
        if (m_value)
            qputenv(m_name, *m_value);
        else
            qunsetenv(m_name);
    }
    // A copy would put the variable back a second time, possibly after another test had already
    // changed it.
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* m_name;
    // Without a value the variable was not set, and the destructor unsets it again.
    std::optional<QByteArray> m_value;
};

// How XDG_CONFIG_HOME is given.
enum class ConfigHome
{
    // The folder in the variable is used as it is. With the other three, the entry is expected
    // below .config in HOME.
    Absolute,
    Unset,
    Empty,
    Relative
};

} // namespace

// Lets the enum travel through QVariant, which addColumn() and QFETCH need in entryFolder(). The
// macro specialises a template of Qt, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ConfigHome)

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a data-driven
    // test around each of its rows. No row therefore finds files or variables left by the one
    // before.
    void init();
    void cleanup();

    void constructionReadsAndDestructionWritesNothing();
    void switchesRoundTrip_data();
    void switchesRoundTrip();
    void unchangedValueWritesNothing();
    void foreignKeysKept_data();
    void foreignKeysKept();
    void switchOfWrongType_data();
    void switchOfWrongType();
    void unusableFileSetAside_data();
    void unusableFileSetAside();
    void unusableFileThatCannotBeSetAside();
    void missingFileMeansDefaults();
    void unreadableFile();
    void saveFailure_data();
    void saveFailure();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void invalidValueRemovesKey();
    void switchThroughSetValue_data();
    void switchThroughSetValue();
    void registeredForQml();
    void portProblem_data();
    void portProblem();
    void typedNumber_data();
    void typedNumber();
    void shownText_data();
    void shownText();

    void entryText();
    void execQuoting_data();
    void execQuoting();
    void entryWrittenAndRemoved();
    void entryFolder_data();
    void entryFolder();
    void entryFailures();
    void startWithSession();
    void hiddenStartFollowsKeepRecording();
    void keepRecordingWrittenOnlyOnceSet();
    void startWithSessionFailure_data();
    void startWithSessionFailure();

private:
    QString path(const QString& aName = kFile) const { return m_dir->filePath(aName); }
    // Holds only while XDG_CONFIG_HOME is what init() made it. entryFolder() changes the variable
    // and works out its own path.
    QString autostartFolder() const { return m_dir->filePath(QStringLiteral("config/autostart")); }
    void requireValidator();

    // Held by pointer so that init() can create a new folder for each run and cleanup() can delete
    // it at a chosen moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SavedVariable> m_savedHome;
    std::unique_ptr<SavedVariable> m_savedConfigHome;
};

void TestOptions::init()
{
    // The folder comes first: the override and the configuration path below are both derived from
    // it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Sends the options file into the temporary folder. It has to be in place before a test
    // creates its COptions.
    AppDirectory::setOverride(m_dir->path());
    // No test may touch the autostart folder of the user who runs it.
    m_savedHome = std::make_unique<SavedVariable>("HOME");
    // Saved before the next line overwrites it; the other way round, cleanup() would restore the
    // temporary path. HOME is saved as well because entryFolder() replaces it.
    m_savedConfigHome = std::make_unique<SavedVariable>("XDG_CONFIG_HOME");
    // The folder is only named here, not created, so tests that write an entry also cover the
    // creation of missing folders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("config"))));
}

void TestOptions::cleanup()
{
    // The environment and the override go back before the folder is deleted, so neither points at
    // a folder that no longer exists.
    m_savedConfigHome.reset();
    m_savedHome.reset();
    AppDirectory::setOverride(QString());
    m_dir.reset();
}

void TestOptions::requireValidator()
{
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate is not installed");
}

void TestOptions::constructionReadsAndDestructionWritesNothing()
{
    // The file says true for reconnect while the default is false. A constructor that read the
    // file would be noticed by the checks below.
    QVERIFY(writeBytes(path(), R"({"reconnect": true, "mqtt": {"port": 1883}})"));
    {
        COptions options;
        Spies spies(options);
        QCOMPARE(options.filename(), kFile);
        QCOMPARE(options.property("filename").toString(), kFile);
        QVERIFY(!options.reconnect());
        QVERIFY(!options.startRecordingOnLaunch());
        // An untouched switch already answers value() with its default, whereas a key without a
        // known default gives an invalid QVariant.
        QCOMPARE(options.value("reconnect"), QVariant(false));
        QVERIFY(!options.value("mqtt").isValid());
        // With the file gone, a write by the destructor at the end of this block would bring it
        // back and fail the check after it.
        QVERIFY(QFile::remove(path()));
        QVERIFY(spies.messages.isEmpty() && spies.errors.isEmpty() && spies.values.isEmpty());
    }
    // Hidden files are listed too, so that a temporary file left behind by a save would be found.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestOptions::switchesRoundTrip_data()
{
    QTest::addColumn<bool>("startRecording");
    QTest::addColumn<bool>("reconnect");
    // The complete file expected after both setters have run; both keys are in it even if only one
    // was changed.
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("start recording") << true << false
                                     << QByteArray("{\n    \"reconnect\": false,\n"
                                                   "    \"startRecordingOnLaunch\": true\n}\n");
    QTest::newRow("reconnect") << false << true
                               << QByteArray("{\n    \"reconnect\": true,\n"
                                             "    \"startRecordingOnLaunch\": false\n}\n");
    QTest::newRow("both") << true << true
                          << QByteArray("{\n    \"reconnect\": true,\n"
                                        "    \"startRecordingOnLaunch\": true\n}\n");
}

void TestOptions::switchesRoundTrip()
{
    QFETCH(bool, startRecording);
    QFETCH(bool, reconnect);
    QFETCH(QByteArray, bytes);

    COptions writer;
    Spies spies(writer);
    // setProperty() returns false for a name that is not a declared property. The check therefore
    // also proves that the switch can be reached by name.
    QVERIFY(writer.setProperty("startRecordingOnLaunch", startRecording));
    QVERIFY(writer.setProperty("reconnect", reconnect));
    // Both switches start as false, so setting false is no change and emits nothing.
    QCOMPARE(spies.startRecording.count(), startRecording ? 1 : 0);
    QCOMPARE(spies.reconnect.count(), reconnect ? 1 : 0);
    // One valueChanged for each switch that really changed: 1 + 1 = 2 in the row "both", 1 + 0 = 1
    // in the row "start recording".
    QCOMPARE(spies.values.count(), int(startRecording) + int(reconnect));
    QCOMPARE(readBytes(path()), bytes);
    QVERIFY(spies.messages.isEmpty() && spies.errors.isEmpty());

    // A second object has nothing but the file to go by, so what it reports must have been saved
    // by the setters without a call of save().
    COptions reader;
    Spies readerSpies(reader);
    QVERIFY(reader.load());
    QCOMPARE(reader.property("startRecordingOnLaunch").toBool(), startRecording);
    QCOMPARE(reader.property("reconnect").toBool(), reconnect);
    // Loading emits a change signal only for a switch whose value in the file differs from the one
    // held before.
    QCOMPARE(readerSpies.startRecording.count(), startRecording ? 1 : 0);
    QCOMPARE(readerSpies.reconnect.count(), reconnect ? 1 : 0);
    QVERIFY(readerSpies.messages.isEmpty() && readerSpies.errors.isEmpty());

    // Switched off again: saved at once too.
    reader.setStartRecordingOnLaunch(false);
    reader.setReconnect(false);
    QCOMPARE(readBytes(path()), kDefaultFile);
}

void TestOptions::unchangedValueWritesNothing()
{
    COptions options;
    Spies spies(options);
    // The defaults are set to themselves, by setter and by setValue(). setValue() still returns
    // true, but no file may appear.
    options.setReconnect(false);
    options.setStartRecordingOnLaunch(false);
    QVERIFY(options.setValue("reconnect", false));
    QVERIFY(!QFileInfo::exists(path()));

    QVERIFY(options.setValue("mqtt", QVariantMap{{"port", 1883}}));
    // The file is removed so that a second write becomes visible: it would create the file anew.
    QVERIFY(QFile::remove(path()));
    // 1883 as int and 1883.0 as double are different QVariant types but the same JSON number, so
    // this counts as unchanged.
    QVERIFY(options.setValue("mqtt", QVariantMap{{"port", 1883.0}}));
    QVERIFY(!QFileInfo::exists(path()));
    // The key appears once, for the first of the two calls.
    QCOMPARE(spies.changedKeys(), QStringList{"mqtt"});
    QVERIFY(spies.reconnect.isEmpty() && spies.startRecording.isEmpty());
}

void TestOptions::foreignKeysKept_data()
{
    // Names the call that triggers the save. Whichever it is, the whole file is written and the
    // keys unknown to COptions must survive.
    QTest::addColumn<QString>("change");

    QTest::newRow("switch set") << "switch";
    QTest::newRow("another key set") << "setValue";
    QTest::newRow("explicit save") << "save";
}

void TestOptions::foreignKeysKept()
{
    QFETCH(QString, change);

    QVERIFY(writeBytes(path(), kForeignFile));
    COptions options;
    QVERIFY(options.load());
    QVERIFY(options.reconnect());
    // Expectation and result are compared as parsed objects, so layout and the spelling of escapes
    // may change while the values may not.
    QJsonObject expected = parsed(kForeignFile);
    QVERIFY(!expected.isEmpty());
    // The file lacks this switch, but a save writes it in any case: true if this test set it,
    // otherwise the default false.
    expected.insert("startRecordingOnLaunch", change == "switch");
    if (change == "switch")
        options.setStartRecordingOnLaunch(true);
    else if (change == "setValue")
        QVERIFY(options.setValue("notifySensorLost", false));
    else
        QVERIFY(options.save());
    if (change == "setValue")
        expected.insert("notifySensorLost", false);
    // The complete object is compared, so a lost key, an added key or an altered nested value
    // fails.
    QCOMPARE(readObject(path()), expected);
}

void TestOptions::switchOfWrongType_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QByteArray>("value");

    const QList<QPair<QByteArray, QByteArray>> values{{"string", R"("true")"},
                                                      {"number", "1"},
                                                      {"null", "null"},
                                                      {"array", "[true]"},
                                                      {"object", R"({"on": true})"}};
    const QStringList keys{"startRecordingOnLaunch", "reconnect"};
    // Two keys times five wrong types make ten rows. With two keys, 1 - i is the index of the
    // other one: 0 gives 1 and 1 gives 0.
    for (int i = 0; i < keys.size(); ++i) {
        for (const auto& value : values) {
            QTest::addRow("%s %s", qPrintable(keys.at(i)), value.first.constData())
                << keys.at(i) << keys.at(1 - i) << value.second;
        }
    }
}

void TestOptions::switchOfWrongType()
{
    QFETCH(QString, key);
    QFETCH(QString, other);
    QFETCH(QByteArray, value);

    // For the row "reconnect number" this gives {"reconnect": 1, "startRecordingOnLaunch": true,
    // "alerts": [{"above": 30}]}: one bad value between good ones that have to be read all the
    // same.
    const QByteArray file = "{\"" + key.toUtf8() + "\": " + value + ", \"" + other.toUtf8() +
                            "\": true, \"alerts\": [{\"above\": 30}]}";
    QVERIFY(writeBytes(path(), file));
    COptions options;
    Spies spies(options);
    // A switch of the wrong type does not make the file unusable. load() succeeds, and only that
    // switch falls back to off.
    QVERIFY(options.load());
    QCOMPARE(options.property(qPrintable(key)).toBool(), false);
    QCOMPARE(options.property(qPrintable(other)).toBool(), true);
    QCOMPARE(options.value("alerts").toList().size(), 1);
    // The two-argument form of arg() fills both places in one pass, so a percent sign in the key
    // or path is not taken for a place holder.
    QCOMPARE(spies.messageTexts(),
             QStringList{QStringLiteral("The option '%1' in %2 is not true or false; it is off.")
                             .arg(key, path())});
    QCOMPARE(spies.errorTexts(), QStringList());
    // Unread files are not rewritten; the next save writes the default.
    QCOMPARE(readBytes(path()), file);
    // This save replaces the wrong value with a real false; the other switch keeps the true it was
    // read with.
    QVERIFY(options.save());
    QCOMPARE(readObject(path()).value(key), QJsonValue(false));
    QCOMPARE(readObject(path()).value(other), QJsonValue(true));
}

void TestOptions::unusableFileSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("olderAside");
    // The part of the message in parentheses: the parser's error with its offset, or the kind of
    // value found when the JSON is valid but not an object.
    QTest::addColumn<QString>("reason");

    QTest::newRow("not JSON") << QByteArray("reconnect=true\n") << false
                              << "illegal value at offset 1";
    // The "t" of the unfinished "true" is at offset 14, and the error is reported one further on.
    QTest::newRow("cut off") << QByteArray("{\"reconnect\": tr") << false
                             << "illegal value at offset 15";
    // The object ends at offset 18 and a space follows, so the stray "x" is at 20. The valid
    // object in front of it is not used.
    QTest::newRow("text after the object") << QByteArray("{\"reconnect\": true} x") << false
                                           << "garbage at the end of the document at offset 20";
    QTest::newRow("JSON array") << QByteArray(R"([{"reconnect": true}])") << false
                                << "it holds an array";
    // An empty file is not treated like a missing one: it is set aside and reported, whereas
    // missingFileMeansDefaults() expects silence.
    QTest::newRow("empty file") << QByteArray() << false << "illegal value at offset 0";
    QTest::newRow("older set-aside file replaced")
        << QByteArray("[]") << true << "it holds an array";
}

void TestOptions::unusableFileSetAside()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, olderAside);
    QFETCH(QString, reason);

    // The object is first moved away from the defaults. Only then can the test tell that load()
    // resets the values instead of leaving them alone.
    COptions options;
    options.setReconnect(true);
    QVERIFY(options.setValue("mqtt", QVariantMap{{"port", 1883}}));
    // Overwrites the good file that the two calls above have just saved.
    QVERIFY(writeBytes(path(), content));
    if (olderAside)
        QVERIFY(writeBytes(path(kAside), "older"));
    Spies spies(options);
    // Setting the file aside counts as success, so the result is true although nothing could be
    // read. It is false when the renaming fails, as in unusableFileThatCannotBeSetAside().
    QVERIFY(options.load());
    QVERIFY(!options.reconnect());
    QVERIFY(!options.value("mqtt").isValid());
    QCOMPARE(spies.reconnect.count(), 1);
    // startRecordingOnLaunch was false before and stays false, so it is not reported. The two
    // others fall back from true and from a port of 1883.
    QCOMPARE(spies.changedKeys(), (QStringList{"mqtt", "reconnect"}));
    const QString told = QStringLiteral("The options file %1 is not a JSON object (%2); it was "
                                        "renamed to %3 and the defaults are used.")
                             .arg(path(), reason, path(kAside));
    QCOMPARE(spies.messageTexts(), QStringList{told});
    // In the log, and once in the message dialog.
    QCOMPARE(spies.errorTexts(), QStringList{told});
    // The file was renamed, not copied, and load() does not put a default file in its place.
    QVERIFY(!QFileInfo::exists(path()));
    QCOMPARE(readBytes(path(kAside)), content);

    // A fresh file from now on; the set-aside one stays as it is.
    options.setStartRecordingOnLaunch(true);
    // mqtt is missing here: the value held before the load must not come back with the next save.
    QCOMPARE(readObject(path()),
             QJsonObject({{"reconnect", false}, {"startRecordingOnLaunch", true}}));
    QCOMPARE(readBytes(path(kAside)), content);
}

// A directory with something in it is where the set-aside file would go.
void TestOptions::unusableFileThatCannotBeSetAside()
{
    QVERIFY(writeBytes(path(), "[]"));
    // mkpath() creates the directory named like kAside as well as "inside". A directory that is
    // not empty cannot be removed to make room for the renamed file.
    QVERIFY(QDir(m_dir->path()).mkpath(kAside + "/inside"));
    COptions options;
    Spies spies(options);
    // False because the bad file is still in place. It is reported as an error only, unlike the
    // successful renaming, which is told through both signals.
    QVERIFY(!options.load());
    QVERIFY(!options.reconnect());
    QCOMPARE(spies.messageTexts(), QStringList());
    QCOMPARE(spies.errorTexts(),
             QStringList{QStringLiteral("The options file %1 is not a JSON object (it holds an "
                                        "array) and could not be renamed to %2: Destination file "
                                        "exists. The defaults are used.")
                             .arg(path(), path(kAside))});
    // The content that could not be moved must not be lost or overwritten by the load.
    QCOMPARE(readBytes(path()), QByteArray("[]"));
}

void TestOptions::missingFileMeansDefaults()
{
    COptions options;
    options.setReconnect(true);
    options.setStartRecordingOnLaunch(true);
    QVERIFY(options.setValue("notifySensorLost", true));
    // The file disappears while the object still holds its values; load() has to bring it back to
    // the defaults.
    QVERIFY(QFile::remove(path()));
    Spies spies(options);
    // No file is the normal state of a first start, so it is a success without any message.
    QVERIFY(options.load());
    QVERIFY(!options.reconnect());
    QVERIFY(!options.startRecordingOnLaunch());
    QVERIFY(!options.value("notifySensorLost").isValid());
    // All three values differed from their defaults, so all three are reported, in the order of
    // the sorted keys.
    QCOMPARE(spies.changedKeys(),
             (QStringList{"notifySensorLost", "reconnect", "startRecordingOnLaunch"}));
    QCOMPARE(spies.messageTexts(), QStringList());
    QCOMPARE(spies.errorTexts(), QStringList());
    // load() only reads; a default file appears with the first change or an explicit save.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestOptions::unreadableFile()
{
    // Something exists under the name but cannot be opened as a file, which must not be confused
    // with a missing file.
    QVERIFY(QDir(m_dir->path()).mkdir(kFile));
    COptions options;
    Spies spies(options);
    QVERIFY(!options.load());
    QVERIFY(!options.reconnect());
    QCOMPARE(spies.errorTexts(),
             QStringList{QStringLiteral("The options could not be read from %1: file to open is a "
                                        "directory. The defaults are used.")
                             .arg(path())});
    QCOMPARE(spies.messageTexts(), QStringList());
    // Nothing was read, so nothing is known to be wrong with the content, and the renaming is left
    // out.
    QVERIFY(!QFileInfo::exists(path(kAside)));
}

void TestOptions::saveFailure_data()
{
    QTest::addColumn<QString>("call");

    QTest::newRow("switch set") << "switch";
    QTest::newRow("value set") << "setValue";
    QTest::newRow("explicit save") << "save";
}

// A directory where the file belongs stops root as well.
void TestOptions::saveFailure()
{
    QFETCH(QString, call);

    QVERIFY(QDir(m_dir->path()).mkdir(kFile));
    COptions options;
    Spies spies(options);
    // Stays true for the switch, whose call gives the test no result to look at; that is why the
    // check below leaves this case out.
    bool result = true;
    if (call == "switch")
        options.setReconnect(true);
    else if (call == "setValue")
        result = options.setValue("reconnect", true);
    else
        result = options.save();
    if (call != "switch")
        QVERIFY(!result);
    // The same single error is expected from all three calls, so a failed save is reported no
    // matter what started it.
    QCOMPARE(
        spies.errorTexts(),
        QStringList{QStringLiteral("The options could not be saved to %1: Filename refers to a "
                                   "directory.")
                        .arg(path())});
    QCOMPARE(spies.messageTexts(), QStringList());
    // The change holds for the session.
    QCOMPARE(options.reconnect(), call != "save");
    QCOMPARE(spies.reconnect.count(), call != "save" ? 1 : 0);
    QVERIFY(QFileInfo(path()).isDir());
    // The directory that blocks the save is not counted, since QDir::Files lists files only. The
    // check finds a temporary file left by the failed attempt.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestOptions::valueRoundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // Mixes objects with a plain list inside one array, because elements need not be of the same
    // kind.
    QTest::newRow("array of objects")
        << "alerts"
        << QVariant(QVariantList{QVariantMap{{"quantity", "temperature"}, {"above", 30.5}},
                                 QVariantMap{{"quantity", "humidity"}, {"below", 20}},
                                 QVariantList{1, "two", false}});
    QTest::newRow("object") << "mqtt"
                            << QVariant(
                                   QVariantMap{{"host", "broker.local"},
                                               {"port", 1883},
                                               {"topics", QVariantMap{{"temperature", "home/t"}}},
                                               {"qos", QVariantList{0, 1}}});
    QTest::newRow("empty array") << "alerts" << QVariant(QVariantList());
    QTest::newRow("boolean") << "notifySensorLost" << QVariant(true);
    // The literal is in two pieces because a hex escape takes every hex digit that follows: "\xbc"
    // directly before "che" would swallow the "c".
    QTest::newRow("text") << "name"
                          << QVariant(QString::fromUtf8("K\xc3\xbc"
                                                        "che \"1\""));
    // A fraction, because the type is compared after reading: a whole number passed as int need
    // not come back from JSON as int.
    QTest::newRow("number") << "interval" << QVariant(2.5);
}

void TestOptions::valueRoundTrip()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    // Compared as JSON, since numbers nested in maps and lists may change their QVariant type on
    // the way through the file while their value stays the same.
    const QJsonValue expected = QJsonValue::fromVariant(value);
    COptions writer;
    Spies spies(writer);
    QVERIFY(writer.setValue(key, value));
    QCOMPARE(spies.changedKeys(), QStringList{key});
    QCOMPARE(QJsonValue::fromVariant(writer.value(key)), expected);
    QCOMPARE(readObject(path()).value(key), expected);
    QVERIFY(spies.messages.isEmpty() && spies.errors.isEmpty());

    COptions reader;
    QVERIFY(reader.load());
    QCOMPARE(QJsonValue::fromVariant(reader.value(key)), expected);
    // At the top level the type must survive as well, so that a list comes back as a list and a
    // text as a text.
    QCOMPARE(reader.value(key).userType(), value.userType());
}

void TestOptions::invalidValueRemovesKey()
{
    COptions options;
    QVERIFY(options.setValue("mqtt", QVariantMap{{"port", 1883}}));
    Spies spies(options);
    // An invalid QVariant asks for removal. It succeeds and is reported like any other change of
    // the key.
    QVERIFY(options.setValue("mqtt", QVariant()));
    QVERIFY(!options.value("mqtt").isValid());
    QCOMPARE(spies.changedKeys(), QStringList{"mqtt"});
    // The key is gone from the file altogether, not written as null.
    QCOMPARE(readBytes(path()), kDefaultFile);
}

void TestOptions::switchThroughSetValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("result");

    // A switch takes a bool and nothing that could merely be converted to one: QVariant would turn
    // "true" and 1 into true, yet both are refused.
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("text") << QVariant("true") << false;
    QTest::newRow("number") << QVariant(1) << false;
    // For other keys an invalid value means removal, but a switch cannot be removed, so here it is
    // an error.
    QTest::newRow("invalid") << QVariant() << false;
}

void TestOptions::switchThroughSetValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, result);

    COptions options;
    Spies spies(options);
    // A refused value changes nothing: no signal, no new state and no file, just one error text.
    QCOMPARE(options.setValue("reconnect", value), result);
    QCOMPARE(options.reconnect(), result);
    QCOMPARE(spies.reconnect.count(), result ? 1 : 0);
    QCOMPARE(spies.changedKeys(), result ? QStringList{"reconnect"} : QStringList());
    QCOMPARE(spies.errorTexts(),
             result ? QStringList()
                    : QStringList{"The option 'reconnect' is either true or false."});
    QCOMPARE(QFileInfo::exists(path()), result);
}

void TestOptions::registeredForQml()
{
    registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Assigning the property in QML goes through the setter, so creating the object is enough to
    // write the file that is read at the end.
    component.setData("import com.marrowfen.qml.Options 1.0\nOptions { reconnect: true }\n",
                      QUrl());
    // create() hands the object to the caller. Declared after the engine, the pointer is destroyed
    // before it, so the object is gone when the engine goes.
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // Shows that the QML name Options stands for the C++ class COptions.
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), QStringLiteral("COptions"));
    QCOMPARE(object->property("filename").toString(), kFile);
    QCOMPARE(readObject(path()).value("reconnect"), QJsonValue(true));
}

void TestOptions::portProblem_data()
{
    // Covers both sources of a port: a value from JSON or code, and text typed into a field.
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<bool>("usable");

    QTest::newRow("usual") << QVariant(1883) << true;
    QTest::newRow("lowest") << QVariant(1) << true;
    // The range is closed at both ends: 1 and 65535 are usable, 0 and 65536 are not.
    QTest::newRow("highest") << QVariant(65535) << true;
    QTest::newRow("beyond the highest") << QVariant(65536) << false;
    QTest::newRow("far beyond") << QVariant(99999) << false;
    QTest::newRow("zero") << QVariant(0) << false;
    QTest::newRow("negative") << QVariant(-1883) << false;
    QTest::newRow("fraction") << QVariant(1883.5) << false;
    // A bool would convert to 1, which lies in the range; the type decides, not the converted
    // number.
    QTest::newRow("true") << QVariant(true) << false;
    QTest::newRow("list") << QVariant(QVariantList{1883}) << false;
    // Typed, or a text in the file: its digits.
    QTest::newRow("typed") << QVariant("8883") << true;
    QTest::newRow("typed with blanks") << QVariant(" 8883 ") << true;
    QTest::newRow("typed beyond") << QVariant("99999") << false;
    QTest::newRow("typed zero") << QVariant("0") << false;
    QTest::newRow("typed letters") << QVariant("mqtt") << false;
    QTest::newRow("typed sign") << QVariant("+1883") << false;
    QTest::newRow("typed fraction") << QVariant("1883.0") << false;
    // Read as a number this would be 1883, so it is the count of ten digits that rules it out.
    QTest::newRow("typed too many digits") << QVariant("0000001883") << false;
    QTest::newRow("empty text") << QVariant("") << false;
    // Nothing there: the default port.
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("null") << QVariant::fromValue(nullptr) << true;
}

void TestOptions::portProblem()
{
    QFETCH(QVariant, port);
    QFETCH(bool, usable);

    const COptions options;
    // An empty text means that the port can be used; otherwise the text completes a sentence of
    // the caller.
    QCOMPARE(options.portProblem(port),
             usable ? QString() : QStringLiteral("must be a whole number from 1 to 65535"));
}

void TestOptions::typedNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QJsonValue>("value");

    // What can be read as one number becomes a JSON number; the rest comes back as the text that
    // was typed, so the input is not lost.
    QTest::newRow("whole") << "22" << QJsonValue(22);
    QTest::newRow("point") << "22.5" << QJsonValue(22.5);
    // A single comma is taken as the decimal sign, whatever the locale of the program.
    QTest::newRow("comma") << "22,5" << QJsonValue(22.5);
    QTest::newRow("negative with blanks") << " -3.25 " << QJsonValue(-3.25);
    QTest::newRow("exponent") << "1e3" << QJsonValue(1000);
    // With a comma and a point together the text is left alone rather than read as 1000.5.
    QTest::newRow("thousands and point") << "1,000.5" << QJsonValue("1,000.5");
    QTest::newRow("letters") << "warm" << QJsonValue("warm");
    QTest::newRow("number and unit") << "22 °C" << QJsonValue(QString::fromUtf8("22 °C"));
    QTest::newRow("empty") << "" << QJsonValue("");
    // JSON has no infinity, so a word that a number parser may accept has to stay text.
    QTest::newRow("infinite") << "inf" << QJsonValue("inf");
    // The largest double is about 1.8e308, so this overflows and is kept as text for the same
    // reason.
    QTest::newRow("too large") << "1e400" << QJsonValue("1e400");
}

void TestOptions::typedNumber()
{
    QFETCH(QString, typed);
    QFETCH(QJsonValue, value);

    QCOMPARE(FieldText::number(typed), value);
}

void TestOptions::shownText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole") << QJsonValue(60) << "60";
    // 0.1 has no exact binary form. It must be shown in its short form, not with the digits of the
    // nearest double.
    QTest::newRow("fraction") << QJsonValue(0.1) << "0.1";
    QTest::newRow("negative") << QJsonValue(-1013.25) << "-1013.25";
    QTest::newRow("text") << QJsonValue("warm") << "warm";
    QTest::newRow("true") << QJsonValue(true) << "true";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "null";
    // Lists and objects are shown as compact JSON without blanks or line breaks.
    QTest::newRow("list") << QJsonValue(QJsonArray{1, "a"}) << R"([1,"a"])";
    QTest::newRow("object") << QJsonValue(QJsonObject{{"x", 1}}) << R"({"x":1})";
    // An undefined value stands for a missing key and shows as nothing, unlike null, which is
    // shown as a word.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "";
}

void TestOptions::shownText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);

    QCOMPARE(FieldText::of(value), text);
    // A number shown reads back the same.
    if (value.isDouble())
        QCOMPARE(FieldText::number(text), value);
}

void TestOptions::entryText()
{
    // Compares the whole text, so the order of the keys and the final line feed are fixed too. A
    // path without special characters stands in Exec without quotes.
    QCOMPARE(AutostartEntry::contents("/opt/thermowisp/thermowisp-desktop"),
             QStringLiteral("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Thermowisp Desktop\n"
                            "Comment=Live readings, charts and one-minute averages from Marrowfen "
                            "USB sensors\n"
                            "Exec=/opt/thermowisp/thermowisp-desktop\n"
                            "Icon=thermowisp-desktop\n"
                            "Terminal=false\n"
                            "Categories=Science;DataVisualization;\n"
                            "X-GNOME-Autostart-enabled=true\n"));
}

void TestOptions::execQuoting_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");

    // In the file a backslash of the quoting is itself escaped, so "\$" is written "\\$".
    QTest::newRow("plain") << "/opt/tw/thermowisp-desktop"
                           << "Exec=/opt/tw/thermowisp-desktop";
    // A percent sign starts a field code in Exec, so it is doubled. It alone does not call for
    // quotes, as a space does in the next row.
    QTest::newRow("percent sign") << "/opt/100%/tw"
                                  << "Exec=/opt/100%%/tw";
    QTest::newRow("space and percent sign")
        << "/opt/Thermo Wisp 100%/thermowisp-desktop"
        << R"(Exec="/opt/Thermo Wisp 100%%/thermowisp-desktop")";
    // Two steps: the quoting turns a double quote into backslash and quote, then the escaping of
    // the file doubles that backslash, which gives two backslashes before the quote.
    QTest::newRow("double quotes") << R"(/opt/say "hi"/tw)"
                                   << R"(Exec="/opt/say \\"hi\\"/tw")";
    // A single quote makes the quotes around the path necessary but is not escaped inside them.
    QTest::newRow("single quote") << "/opt/it's/tw"
                                  << R"(Exec="/opt/it's/tw")";
    // One backslash becomes two by the quoting and four by the escaping of the file.
    QTest::newRow("backslash") << R"(/opt/a\b/tw)"
                               << R"(Exec="/opt/a\\\\b/tw")";
    QTest::newRow("dollar sign") << "/opt/$HOME/tw"
                                 << R"(Exec="/opt/\\$HOME/tw")";
    QTest::newRow("backticks") << "/opt/`id`/tw"
                               << R"(Exec="/opt/\\`id\\`/tw")";
    // These characters need the surrounding quotes and nothing more.
    QTest::newRow("other shell characters") << "/opt/a&b;c|d<e>f~g*h?i#j(k)/tw"
                                            << R"(Exec="/opt/a&b;c|d<e>f~g*h?i#j(k)/tw")";
    // The expected text is a raw literal, so it holds a backslash and a letter. A real line feed
    // would end the Exec line and cut the path in two.
    QTest::newRow("tab and line feed") << "/opt/a\tb\nc/tw"
                                       << R"(Exec="/opt/a\tb\nc/tw")";
    QTest::newRow("all at once") << R"(/opt/My "Apps" \ $5 `x` 50%/tw)"
                                 << R"(Exec="/opt/My \\"Apps\\" \\\\ \\$5 \\`x\\` 50%%/tw")";
    // Bytes beyond ASCII are neither quoted nor escaped; the path stands in the file as UTF-8.
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/j\xc3\xb6rg/\xe2\x82\xac/tw")
                               << QString::fromUtf8("Exec=/home/j\xc3\xb6rg/\xe2\x82\xac/tw");
}

void TestOptions::execQuoting()
{
    QFETCH(QString, executable);
    QFETCH(QString, exec);

    // Tests the text alone, before the entry is written to disk and given to the validator.
    QCOMPARE(execLine(AutostartEntry::contents(executable)), exec);
    requireValidator();
    QString error;
    QVERIFY2(AutostartEntry::write(executable, false, error), qPrintable(error));
    QCOMPARE(validation(AutostartEntry::path()), QStringLiteral("exit code 0"));
}

void TestOptions::entryWrittenAndRemoved()
{
    // Nothing exists at this path: writing an entry does not depend on the executable being there.
    // The name has a space and a percent sign, so both rules for Exec apply.
    const QString executable = m_dir->filePath("Thermo Wisp 100%/thermowisp-desktop");
    const QString entry = autostartFolder() + "/" + kEntry;
    QCOMPARE(AutostartEntry::path(), entry);
    QVERIFY(!AutostartEntry::exists());

    QString error;
    // Neither "config" nor "autostart" exists yet, so write() has to create both on the way.
    QVERIFY2(AutostartEntry::write(executable, false, error), qPrintable(error));
    QVERIFY(AutostartEntry::exists());
    const QString text = QString::fromUtf8(readBytes(entry));
    QCOMPARE(text, AutostartEntry::contents(executable));
    // replace() alters the string it is called on, so it works on a copy. "100%" becomes "100%%",
    // and the space puts the whole path in quotes.
    QCOMPARE(execLine(text), "Exec=\"" + QString(executable).replace("%", "%%") + "\"");
    // The entry must be the only file, with no temporary one next to it.
    QCOMPARE(QDir(autostartFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{kEntry});
    // The validator is optional here; the rest of the test is worth running without it.
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QCOMPARE(validation(entry), QStringLiteral("exit code 0"));

    QVERIFY2(AutostartEntry::remove(error), qPrintable(error));
    QVERIFY(!AutostartEntry::exists());
    QVERIFY(!QFileInfo::exists(entry));
    // Removing an entry that is not there is a success and leaves the error text empty, so a
    // caller need not ask exists() first.
    QVERIFY2(AutostartEntry::remove(error), qPrintable(error));
    QVERIFY(error.isEmpty());
}

void TestOptions::entryFolder_data()
{
    QTest::addColumn<ConfigHome>("configHome");
    QTest::addColumn<QString>("folder");

    // Folders are given relative to the temporary directory, which serves as the root for both
    // HOME and XDG_CONFIG_HOME.
    QTest::newRow("XDG_CONFIG_HOME") << ConfigHome::Absolute << "xdg/autostart";
    QTest::newRow("unset") << ConfigHome::Unset << "home/.config/autostart";
    QTest::newRow("empty") << ConfigHome::Empty << "home/.config/autostart";
    // A relative value would depend on the folder the program was started in, so it is treated as
    // if it were not set.
    QTest::newRow("relative") << ConfigHome::Relative << "home/.config/autostart";
}

void TestOptions::entryFolder()
{
    QFETCH(ConfigHome, configHome);
    QFETCH(QString, folder);

    // Set for all rows, so that the fall-back to .config also ends inside the temporary directory
    // and not in the user's home.
    qputenv("HOME", QFile::encodeName(m_dir->filePath("home")));
    switch (configHome) {
    case ConfigHome::Absolute:
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath("xdg")));
        break;
    case ConfigHome::Unset:
        qunsetenv("XDG_CONFIG_HOME");
        break;
    case ConfigHome::Empty:
        qputenv("XDG_CONFIG_HOME", "");
        break;
    case ConfigHome::Relative:
        qputenv("XDG_CONFIG_HOME", "xdg");
        break;
    }
    const QString entry = m_dir->filePath(folder + "/" + kEntry);
    // path() is asked after the variables have changed, so it must read the environment at each
    // call and not remember the value from an earlier row.
    QCOMPARE(AutostartEntry::path(), entry);
    QString error;
    QVERIFY2(AutostartEntry::write("/opt/tw/thermowisp-desktop", false, error), qPrintable(error));
    // Checks the expected place on disk on its own, since path() and write() could agree on a
    // wrong folder.
    QVERIFY(QFileInfo(entry).isFile());
    QVERIFY(AutostartEntry::exists());
    QVERIFY2(AutostartEntry::remove(error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(entry));
}

void TestOptions::entryFailures()
{
    QString error;
    // A file where the folder belongs.
    QVERIFY(QDir(m_dir->path()).mkpath("config"));
    // A file under the name of the folder makes its creation fail whatever the permissions are, so
    // the test also works for root.
    QVERIFY(writeBytes(autostartFolder(), "not a folder"));
    QVERIFY(!AutostartEntry::write("/opt/tw/thermowisp-desktop", false, error));
    QCOMPARE(error, QStringLiteral("the folder %1 cannot be created").arg(autostartFolder()));
    QVERIFY(!AutostartEntry::exists());

    // A folder with something in it where the entry belongs.
    QVERIFY(QFile::remove(autostartFolder()));
    QVERIFY(QDir(autostartFolder()).mkpath(kEntry + "/inside"));
    // A directory under the name of the entry does not count as an entry.
    QVERIFY(!AutostartEntry::exists());
    QVERIFY(!AutostartEntry::write("/opt/tw/thermowisp-desktop", false, error));
    QCOMPARE(error, AutostartEntry::path() + " cannot be written: Filename refers to a directory");
    // The removal must fail rather than delete a directory and its contents; the last line checks
    // that it is still there.
    QVERIFY(!AutostartEntry::remove(error));
    QCOMPARE(error, AutostartEntry::path() + " cannot be removed: Is a directory");
    QVERIFY(QFileInfo(AutostartEntry::path()).isDir());
}

// With both switches on, a login starts the program hidden; the entry follows either switch.
void TestOptions::hiddenStartFollowsKeepRecording()
{
    COptions options;
    QVERIFY(options.load());
    QSignalSpy kept(&options, &COptions::keepRecordingWhenClosedChanged);
    // The expected Exec line is built from the path of the running test program, because that is
    // the executable COptions puts into the entry.
    const QString plain =
        execLine(AutostartEntry::contents(QCoreApplication::applicationFilePath()));
    options.setKeepRecordingWhenClosed(true);
    QCOMPARE(kept.count(), 1);
    QVERIFY(!QFileInfo::exists(AutostartEntry::path())); // no entry is made by this switch

    // keepRecordingWhenClosed is already on, so the first entry written has to carry the argument.
    options.setStartWithSession(true);
    QCOMPARE(execLine(QString::fromUtf8(readBytes(AutostartEntry::path()))), plain + " --hidden");
    // The entry exists now, so changing this switch has to rewrite it at once, without another
    // call of setStartWithSession().
    options.setKeepRecordingWhenClosed(false);
    QCOMPARE(execLine(QString::fromUtf8(readBytes(AutostartEntry::path()))), plain);
    options.setKeepRecordingWhenClosed(true);
    QCOMPARE(execLine(QString::fromUtf8(readBytes(AutostartEntry::path()))), plain + " --hidden");
    // Off to on, on to off and off to on again: one signal for each of the three changes.
    QCOMPARE(kept.count(), 3);
    options.setStartWithSession(false);
}

// A file that never had the switch stays as it was; a value of another type is off and said.
void TestOptions::keepRecordingWrittenOnlyOnceSet()
{
    {
        COptions options;
        QVERIFY(options.load());
        // Forces a save while the switch has never been touched, so that the file can be checked
        // for its absence.
        options.setReconnect(true);
        // Invalid until it is set, whereas the two other switches answer with false from the
        // start.
        QVERIFY(!options.value("keepRecordingWhenClosed").isValid());
    }
    QVERIFY(!readBytes(path()).contains("keepRecordingWhenClosed"));
    QVERIFY(writeBytes(path(), "{\"keepRecordingWhenClosed\": \"yes\"}"));
    COptions options;
    QSignalSpy messages(&options, &COptions::message);
    QVERIFY(options.load());
    QVERIFY(!options.keepRecordingWhenClosed());
    QCOMPARE(messages.count(), 1);
    // The first argument of the first signal is the text, which must name the switch in single
    // quotes.
    QVERIFY(messages.at(0).at(0).toString().contains("'keepRecordingWhenClosed'"));
    // The same rule as for the other switches: text is refused, a bool is taken. The refusal must
    // not stop the next call from working.
    QVERIFY(!options.setValue("keepRecordingWhenClosed", "yes"));
    QVERIFY(options.setValue("keepRecordingWhenClosed", true));
    QVERIFY(options.keepRecordingWhenClosed());
}

void TestOptions::startWithSession()
{
    COptions options;
    Spies spies(options);
    QVERIFY(!options.property("startWithSession").toBool());

    QVERIFY(options.setProperty("startWithSession", true));
    QVERIFY(options.startWithSession());
    // The entry has to start the very program that wrote it, here the test itself.
    QCOMPARE(readBytes(AutostartEntry::path()),
             AutostartEntry::contents(QCoreApplication::applicationFilePath()).toUtf8());
    QCOMPARE(spies.startWithSession.count(), 1);
    // Asked again: the entry is rewritten, which is no change.
    QVERIFY(writeBytes(AutostartEntry::path(), "stale"));
    options.setStartWithSession(true);
    QCOMPARE(readBytes(AutostartEntry::path()),
             AutostartEntry::contents(QCoreApplication::applicationFilePath()).toUtf8());
    QCOMPARE(spies.startWithSession.count(), 1);

    QVERIFY(options.setProperty("startWithSession", false));
    QVERIFY(!options.startWithSession());
    QVERIFY(!QFileInfo::exists(AutostartEntry::path()));
    QCOMPARE(spies.startWithSession.count(), 2);
    // Already off: removing a missing entry is no change, so the count stays at 2.
    options.setStartWithSession(false);
    QCOMPARE(spies.startWithSession.count(), 2);

    // The entry is the setting: another program's change is seen, and the file knows nothing.
    QString error;
    // Written past the options object and for another executable. startWithSession() still turns
    // true, because it looks at the entry on disk and not at a remembered value.
    QVERIFY(AutostartEntry::write("/elsewhere/thermowisp-desktop", false, error));
    QVERIFY(options.startWithSession());
    QVERIFY(!QFileInfo::exists(path()));
    QVERIFY(spies.messages.isEmpty() && spies.errors.isEmpty() && spies.values.isEmpty());
}

void TestOptions::startWithSessionFailure_data()
{
    // The state asked for. Each row blocks that one step, so the switch ends as false in both.
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QString>("error");

    // %1 is the autostart folder when adding, the entry when removing.
    QTest::newRow("add") << true
                         << "Could not add Thermowisp Desktop to the session's autostart: the "
                            "folder %1 cannot be created.";
    QTest::newRow("remove") << false
                            << "Could not remove Thermowisp Desktop from the session's autostart: "
                               "%1 cannot be removed: Is a directory.";
}

void TestOptions::startWithSessionFailure()
{
    QFETCH(bool, wanted);
    QFETCH(QString, error);

    QVERIFY(QDir(m_dir->path()).mkpath("config"));
    // Adding fails on a file where the folder should be; removing fails on a directory where the
    // entry should be.
    if (wanted)
        QVERIFY(writeBytes(autostartFolder(), "not a folder"));
    else
        QVERIFY(QDir(autostartFolder()).mkpath(kEntry + "/inside"));
    COptions options;
    Spies spies(options);
    options.setStartWithSession(wanted);
    // After a failed add there is no entry, and in the remove case the directory is not counted as
    // one.
    QCOMPARE(options.startWithSession(), false);
    // The place holder in the row's text is filled here, because the temporary path differs from
    // run to run.
    QCOMPARE(spies.errorTexts(),
             QStringList{error.arg(wanted ? autostartFolder() : AutostartEntry::path())});
    // Told even without a change, so that a switch the user flipped shows the truth again.
    QCOMPARE(spies.startWithSession.count(), 1);
    QCOMPARE(spies.messageTexts(), QStringList());
}

// Creates a QCoreApplication, which applicationFilePath() relies on, but no GUI application, so
// the tests run without a display.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
