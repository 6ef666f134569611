// Start-up: the main document decides whether the event loop runs at all.
#include "app/qmltypes.h"
#include "app/startup.h"
#include "desktop/headless.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtTest>

namespace {

// A command line as main() gets it: the program's name, then aArguments.
class Arguments
{
public:
    // The bytes are completed first and the pointers taken afterwards: values() points into the
    // arrays m_bytes holds, so that list must not change or go away while a caller uses the
    // pointers. qAsConst keeps the second loop from detaching the list.
    explicit Arguments(const QStringList& aArguments)
    {
        m_bytes << "thermowisp-desktop";
        for (const QString& argument : aArguments)
            m_bytes << argument.toLocal8Bit();
        for (const QByteArray& argument : qAsConst(m_bytes))
            m_values << argument.constData();
    }
    int count() const { return m_values.size(); }
    // Unlike the argv of main(), this array has no null pointer after its last entry, so a reader
    // must stop at count(). With one argument such as "--hidden" the count is 2, the program's
    // name included.
    const char* const* values() const { return m_values.constData(); }

private:
    QList<QByteArray> m_bytes;
    QVector<const char*> m_values;
};

} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase() first, and calls a
// slot ending in _data to build the rows of the test it is named after. m_data is therefore set
// before a document is looked up.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitCode_data();
    void exitCode();
    void nativeTypesCreatable_data();
    void nativeTypesCreatable();
    void materialStyleFromResources();
    void commandLine_data();
    void commandLine();
    void headlessRequested_data();
    void headlessRequested();
    void headlessLines_data();
    void headlessLines();

private:
    QString m_data;
};

void TestStartup::initTestCase()
{
    // Type registration holds for the whole process, so doing it once here serves the engines the
    // later tests create.
    registerQmlTypes();
    m_data = qEnvironmentVariable("THERMOWISP_TEST_DATA");
    // A wrong folder would go unnoticed in the rows that expect -1, since a document that is not
    // there ends with the same code as a broken one. A failure here keeps the other tests from
    // running.
    QVERIFY2(QFileInfo(m_data).isDir(), "THERMOWISP_TEST_DATA must name the test data folder");
}

void TestStartup::exitCode_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("syntax error") << "broken.qml" << -1;
    QTest::newRow("missing module") << "noroot.qml" << -1;
    QTest::newRow("missing file") << "does-not-exist.qml" << -1;
    QTest::newRow("quits") << "quits.qml" << 0;
}

void TestStartup::exitCode()
{
    QFETCH(QString, document);
    QFETCH(int, exitCode);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    // A document that fails never reaches the event loop: a guard quits it with 99 otherwise.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, app, [] { QCoreApplication::exit(99); });
    // Where failure is expected the guard is due on the loop's first turn, so entering the loop
    // gives 99 instead of -1. quits.qml gets ten seconds to end by itself before the same 99 fails
    // its comparison with 0.
    guard.start(exitCode < 0 ? 0 : 10000);
    const int result = runMainDocument(*app, QUrl::fromLocalFile(QDir(m_data).filePath(document)));
    QCOMPARE(result, exitCode);
}

void TestStartup::nativeTypesCreatable_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("className");
    QTest::newRow("PortList") << "com.marrowfen.qml.PortList"
                              << "PortList"
                              << "CPortList";
    QTest::newRow("Config") << "com.marrowfen.qml.Config"
                            << "Config"
                            << "CConfig";
    QTest::newRow("UsbSensor") << "com.marrowfen.qml.UsbSensor"
                               << "UsbSensor"
                               << "CUsbSensor";
    QTest::newRow("Statistic") << "com.marrowfen.qml.Statistic"
                               << "Statistic"
                               << "CStatistic";
}

// Each row compiles a two-line document, for instance "import com.marrowfen.qml.Config 1.0" and
// "Config {}". Comparing the class name then shows which C++ class stands behind the QML name.
void TestStartup::nativeTypesCreatable()
{
    QFETCH(QString, module);
    QFETCH(QString, type);
    QFETCH(QString, className);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import %1 1.0\n%2 {}\n").arg(module, type).toUtf8(), QUrl());
    // Declared after the engine, so the object is destroyed before the engine it was created in.
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QVERIFY(!object->parent());
}

void TestStartup::materialStyleFromResources()
{
    QVERIFY(QFile::exists(QStringLiteral(":/qtquickcontrols2.conf")));
    QVERIFY(QFile::exists(QStringLiteral(":/qml/Main.qml")));
    // This variable takes precedence over the configuration file, so with it set the last
    // comparison would test the environment and not the resource.
    QVERIFY(qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick.Controls 2.4\nButton {}\n", QUrl());
    QScopedPointer<QObject> button(component.create());
    QVERIFY2(button, qPrintable(component.errorString()));
    QCOMPARE(QQuickStyle::name(), QStringLiteral("Material"));
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answerStart"); // empty: the program starts as usual

    QTest::newRow("no options") << QStringList() << QString();
    QTest::newRow("hidden") << QStringList{"--hidden"} << QString();
    QTest::newRow("toolkit option") << QStringList{"-platform", "xcb"} << QString();
    QTest::newRow("unknown option ignored") << QStringList{"--frobnicate"} << QString();
    // The version macro is joined to the neighbouring literals by the preprocessor, so the build
    // has to define it as a quoted string.
    QTest::newRow("version") << QStringList{"--version"}
                             << QStringLiteral("thermowisp-desktop " THERMOWISP_TEST_VERSION "\n");
    QTest::newRow("version after another")
        << QStringList{"--hidden", "--version"} << QStringLiteral("thermowisp-desktop ");
    QTest::newRow("help") << QStringList{"--help"}
                          << QStringLiteral("Usage: thermowisp-desktop [--hidden | --headless]");
    QTest::newRow("headless") << QStringList{"--headless"} << QString();
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answerStart);
    const Arguments argv(arguments);
    const QString answer = commandLineAnswer(argv.count(), argv.values());
    // The empty case needs a branch of its own, because startsWith() with an empty text is true
    // for an answer of any content.
    if (answerStart.isEmpty()) {
        QCOMPARE(answer, QString());
        return;
    }
    QVERIFY2(answer.startsWith(answerStart), qPrintable(answer));
    if (arguments.contains("--help")) {
        QVERIFY(answer.contains("--hidden"));
        QVERIFY(answer.contains("--headless"));
        QVERIFY(answer.contains("--version"));
        QVERIFY(answer.contains("toolkit's own options"));
    }
    // The application object's own version stays unset.
    QCOMPARE(QCoreApplication::applicationVersion(), QString());
}

void TestStartup::headlessRequested_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("headless");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("hidden") << QStringList{"--hidden"} << false;
    QTest::newRow("headless") << QStringList{"--headless"} << true;
    // The option counts at any position, here behind a toolkit option and its value, but it has to
    // match as a whole word: the next row's longer word does not.
    QTest::newRow("after a toolkit option")
        << QStringList{"-platform", "xcb", "--headless"} << true;
    QTest::newRow("a longer word") << QStringList{"--headlessly"} << false;
}

void TestStartup::headlessRequested()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, headless);
    const Arguments argv(arguments);
    QCOMPARE(Headless::requested(argv.count(), argv.values()), headless);
}

// What standard error shows: the log's lines with their time, one line each; of the library's
// and the QML's messages only warnings and worse.
void TestStartup::headlessLines_data()
{
    QTest::addColumn<int>("type"); // a QtMsgType; -1: a line of the message log
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    QTest::newRow("log line") << -1 << "/dev/ttyACM0 opened."
                              << "14:05:09 /dev/ttyACM0 opened.";
    // A line break inside a log text becomes one space, which keeps one entry on one line.
    QTest::newRow("log line of two") << -1 << "Export failed:\nthe disk is full"
                                     << "14:05:09 Export failed: the disk is full";
    QTest::newRow("console.log") << int(QtDebugMsg) << "qml: Current s=1700000000"
                                 << "";
    QTest::newRow("info") << int(QtInfoMsg) << "qml: started"
                          << "";
    QTest::newRow("warning") << int(QtWarningMsg) << "qrc:/qml/Main.qml:3: TypeError"
                             << "14:05:09 warning: qrc:/qml/Main.qml:3: TypeError";
    QTest::newRow("critical") << int(QtCriticalMsg) << "no memory"
                              << "14:05:09 warning: no memory";
}

void TestStartup::headlessLines()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, line);
    // The 700 milliseconds show that the time is cut and not rounded: the expected lines say
    // 14:05:09, not 14:05:10. The date does not appear in them.
    const QDateTime at(QDate(2026, 12, 19), QTime(14, 5, 9, 700));
    const QString got =
        type < 0 ? Headless::logLine(at, text) : Headless::messageLine(QtMsgType(type), at, text);
    QCOMPARE(got, line);
}

int main(int argc, char** argv)
{
    // This attribute takes effect only when set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // A full QApplication is needed here, as exitCode() casts the running instance to that type
    // and hands it to runMainDocument().
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
