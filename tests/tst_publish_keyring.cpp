// The broker's password and the desktop's keyring, on a private session bus (the test runs
// under dbus-run-session with a configuration that starts nothing on demand): without a
// keyring it is kept for the session only; with a real keyring daemon it is stored there and
// read back by the next start; never in a file the program writes, nor in what it says.
#include "common/appdirectory.h"
#include "options/coptions.h"
#include "publish/cpublisher.h"

#include "publish/brokerfixture.h"
#include "spytexts.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

const char kPassword[] = "Kr7-secret-pw";
const QString kPort = QStringLiteral("/dev/pts/78");

// Every file below aDir that holds aText.
QStringList filesHolding(const QString& aDir, const QByteArray& aText)
{
    QStringList found;
    QDirIterator it(aDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(aText))
            found << file.fileName();
    }
    return found;
}

} // namespace

class TestPublishKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutKeyring();
    void withKeyring();
    void passwordTypedWhileTheKeyringReads();

private:
    bool startBroker();
    QVariantMap settings() const;

    QTemporaryDir m_home;
    QTemporaryDir m_app;
    BrokerFixture m_broker;
    QProcess m_keyring;
};

void TestPublishKeyring::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private session bus (run under dbus-run-session)");
    // The keyring daemon keeps its files under the test's own home.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    QDir(m_home.path()).mkpath("runtime");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.filePath("runtime")));
    AppDirectory::setOverride(m_app.path());
    QVERIFY(startBroker());
}

void TestPublishKeyring::cleanupTestCase()
{
    AppDirectory::setOverride(QString());
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        m_keyring.waitForFinished(3000);
    }
}

bool TestPublishKeyring::startBroker()
{
    const QString file = m_broker.dir() + "/passwords";
    QProcess passwd;
    passwd.start("mosquitto_passwd", {"-b", "-c", file, "sensor", kPassword});
    if (!passwd.waitForFinished(5000) || passwd.exitCode() != 0)
        return false;
    return m_broker.start(QByteArray(),
                          "allow_anonymous false\npassword_file " + QFile::encodeName(file) + "\n");
}

QVariantMap TestPublishKeyring::settings() const
{
    return QVariantMap{{"enabled", true},
                       {"host", "127.0.0.1"},
                       {"port", m_broker.port()},
                       {"username", "sensor"}};
}

// No keyring on the bus: the page is told, and the password still serves this session.
void TestPublishKeyring::withoutKeyring()
{
    CPublisher publisher;
    QSignalSpy messages(&publisher, &CPublisher::message);
    publisher.configure(settings());
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    publisher.setPassword(kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.keyringAvailable(), 10000);
    QVERIFY2(waitConnected(publisher), qPrintable(publisher.status()));
    QVERIFY(!texts(messages).join('\n').contains(kPassword));
}

// A real keyring daemon, unlocked with a test password: the password goes there, and a new
// publisher (the next start of the program) reads it back and connects.
void TestPublishKeyring::withKeyring()
{
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    QVERIFY(m_keyring.waitForStarted(5000));
    m_keyring.write("keyring-test-unlock\n");
    m_keyring.closeWriteChannel();
    QTest::qWait(1500);

    COptions options;
    QVERIFY(options.load());
    QVERIFY(options.setValue("mqtt", settings()));
    {
        CPublisher publisher;
        QSignalSpy messages(&publisher, &CPublisher::message);
        publisher.configure(options.value("mqtt"));
        publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
        publisher.setPassword(kPassword);
        QVERIFY2(waitConnected(publisher), qPrintable(publisher.status()));
        QTest::qWait(1000);
        QVERIFY(publisher.keyringAvailable());
        QVERIFY(!texts(messages).join('\n').contains(kPassword));
    }
    CPublisher next;
    next.configure(options.value("mqtt"));
    next.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY2(waitConnected(next), qPrintable(next.status()));
    QVERIFY(next.hasPassword());
    QVERIFY(next.keyringAvailable());

    QCOMPARE(filesHolding(m_app.path(), kPassword), QStringList());
    QCOMPARE(filesHolding(m_home.path(), kPassword), QStringList());
    QVERIFY(!options.value("mqtt").toMap().contains("password"));
}

// The keyring holds an old password; the user types the right one while the keyring is still
// being read: what was typed stays, and the connection made with it is not replaced.
void TestPublishKeyring::passwordTypedWhileTheKeyringReads()
{
    if (m_keyring.state() != QProcess::Running)
        QSKIP("needs the keyring daemon that withKeyring starts");
    {
        CPublisher old;
        old.configure(settings());
        old.setPassword("an-old-password");
        QTest::qWait(1000); // written to the keyring
    }
    CPublisher publisher;
    publisher.configure(settings()); // asks the keyring
    publisher.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    publisher.setPassword(kPassword); // before it answers
    QVERIFY2(waitConnected(publisher), qPrintable(publisher.status()));
    QTest::qWait(1500); // the keyring's answer has come and gone
    QVERIFY2(publisher.isConnected(), qPrintable(publisher.status()));
    QVERIFY(publisher.hasPassword());

    // The next start reads what was typed last.
    CPublisher next;
    next.configure(settings());
    next.sensorConnected(kPort, "Sarvo PTH-1", "V2,00", true, true, true);
    QVERIFY2(waitConnected(next), qPrintable(next.status()));
}

QTEST_GUILESS_MAIN(TestPublishKeyring)
#include "tst_publish_keyring.moc"
