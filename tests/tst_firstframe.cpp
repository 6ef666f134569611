// The window's first frame: exactly the pixels it had before anything was put off until after it,
// and what is put off is made after that frame (or when a hidden window is first shown).
#include "app/qmltypes.h"
#include "app/startup.h"
#include "common/appdirectory.h"
#include "desktop/cdesktop.h"
#include "simulatedsensor.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The first frame the window rendered, read back before it was swapped to the screen.
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QQuickWindow* aWindow)
    {
        connect(
            aWindow, &QQuickWindow::afterRendering, this,
            [this, aWindow] {
                if (m_taken)
                    return;
                m_taken = true;
                const QSize size = aWindow->size() * aWindow->effectiveDevicePixelRatio();
                QImage image(size, QImage::Format_RGBA8888);
                QOpenGLContext::currentContext()->functions()->glReadPixels(
                    0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
                m_image = image.mirrored().convertToFormat(QImage::Format_RGB32);
            },
            Qt::DirectConnection);
        connect(
            aWindow, &QQuickWindow::frameSwapped, this, [this] { m_swapped = true; },
            Qt::QueuedConnection);
    }
    bool swapped() const { return m_swapped; }
    QImage image() const { return m_image; }

private:
    bool m_taken = false;
    bool m_swapped = false;
    QImage m_image;
};

// The same tree drawn twice differs on a few glyph edges by a level or two in a channel (the order
// in which glyphs reach their texture varies), and the shadows, blended in one pass where the
// reference blended them through layers, round to within a level of it; anything the eye can tell,
// a moved text, a missing item or another colour, differs by far more.
constexpr int kRenderNoise = 8;

bool samePixel(QRgb aExpected, QRgb aActual)
{
    return qAbs(qRed(aExpected) - qRed(aActual)) <= kRenderNoise &&
           qAbs(qGreen(aExpected) - qGreen(aActual)) <= kRenderNoise &&
           qAbs(qBlue(aExpected) - qBlue(aActual)) <= kRenderNoise;
}

// Where two images differ, as a count of pixels and the first one's place.
QString difference(const QImage& aExpected, const QImage& aActual)
{
    if (aExpected.size() != aActual.size())
        return QStringLiteral("size %1x%2 instead of %3x%4")
            .arg(aActual.width())
            .arg(aActual.height())
            .arg(aExpected.width())
            .arg(aExpected.height());
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < aExpected.height(); ++y) {
        for (int x = 0; x < aExpected.width(); ++x) {
            if (!samePixel(aExpected.pixel(x, y), aActual.pixel(x, y))) {
                if (count++ == 0)
                    first = QPoint(x, y);
            }
        }
    }
    if (count == 0)
        return QString();
    return QStringLiteral("%1 pixels differ, the first at %2,%3")
        .arg(count)
        .arg(first.x())
        .arg(first.y());
}

QObject* named(QQuickWindow* aWindow, const char* aName)
{
    QObject* found = aWindow->contentItem()->findChild<QObject*>(QLatin1String(aName));
    return found ? found : aWindow->findChild<QObject*>(QLatin1String(aName));
}

} // namespace

class TestFirstFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstFrameUnchanged();
    void outOfSightMadeAfterFirstFrame_data();
    void outOfSightMadeAfterFirstFrame();
    void hiddenWindowMakesThemWhenShown();
    void messagesBeforeTheFirstFrame();

private:
    // The application's window in a fresh data folder, as after installation.
    QQuickWindow* load(QQmlApplicationEngine& aEngine);

    QString m_reference;
    QScopedPointer<QTemporaryDir> m_data;
};

void TestFirstFrame::initTestCase()
{
    registerQmlTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Marrowfen"));
    m_reference = QDir(qEnvironmentVariable("THERMOWISP_TEST_DATA"))
                      .filePath(QStringLiteral("first_frame.png"));
}

void TestFirstFrame::init()
{
    m_data.reset(new QTemporaryDir);
    QVERIFY(m_data->isValid());
    AppDirectory::setOverride(m_data->path());
}

QQuickWindow* TestFirstFrame::load(QQmlApplicationEngine& aEngine)
{
    aEngine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    if (aEngine.rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow*>(aEngine.rootObjects().first());
}

void TestFirstFrame::firstFrameUnchanged()
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine);
    QVERIFY(window);
    FirstFrame frame(window);
    QTRY_VERIFY_WITH_TIMEOUT(frame.swapped(), 10000);
    const QImage actual = frame.image();
    QVERIFY(!actual.isNull());
    // THERMOWISP_SAVE_FIRST_FRAME names a file for the frame, to make a new reference from.
    const QString save = qEnvironmentVariable("THERMOWISP_SAVE_FIRST_FRAME");
    if (!save.isEmpty())
        QVERIFY(actual.save(save));
    QImage expected(m_reference);
    QVERIFY2(!expected.isNull(), qPrintable(m_reference + QStringLiteral(" cannot be read")));
    expected = expected.convertToFormat(QImage::Format_RGB32);
    const QString problem = difference(expected, actual);
    if (!problem.isEmpty()) {
        const QString kept = QDir::temp().filePath(QStringLiteral("first_frame_actual.png"));
        actual.save(kept);
        QFAIL(qPrintable(problem + QStringLiteral("; the frame is in ") + kept));
    }
}

void TestFirstFrame::outOfSightMadeAfterFirstFrame_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("menu drawer") << QByteArray("itemDrawer");
    QTest::newRow("message dialog") << QByteArray("dialogSystemMessage");
    QTest::newRow("message text") << QByteArray("textSystemMessage");
    QTest::newRow("busy indicator") << QByteArray("indicatorBusy");
}

void TestFirstFrame::outOfSightMadeAfterFirstFrame()
{
    QFETCH(QByteArray, name);
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine);
    QVERIFY(window);
    QVERIFY2(!named(window, name), "made before the window was first drawn");
    FirstFrame frame(window);
    QTRY_VERIFY_WITH_TIMEOUT(frame.swapped(), 10000);
    QTRY_VERIFY(named(window, name));
}

void TestFirstFrame::hiddenWindowMakesThemWhenShown()
{
    // Started hidden to record, as a login with the autostart entry does: a sensor to record.
    SimulatedSensor sensor(SimulatedSensor::Model::SarvoJson);
    QVERIFY(sensor.start());
    QFile config(QDir(m_data->path()).filePath(QStringLiteral("Thermowisp_Desktop.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n    "
                 "\"portName\": \"" +
                 QByteArray::fromStdString(sensor.portPath()) + "\"\n}\n");
    config.close();
    QFile options(QDir(m_data->path()).filePath(QStringLiteral("Thermowisp_Desktop.options.json")));
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write("{\"startRecordingOnLaunch\": true}\n");
    options.close();
    CDesktop::setStart(true, nullptr);
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine);
    CDesktop::setStart(false, nullptr);
    QVERIFY(window);
    FirstFrame frame(window);
    // Recording goes on without a frame; nothing out of sight is made meanwhile.
    QTest::qWait(500);
    QVERIFY(!window->isVisible());
    QVERIFY(!frame.swapped());
    for (const char* name : {"itemDrawer", "dialogSystemMessage", "indicatorBusy"})
        QVERIFY2(!named(window, name), name);
    QVERIFY(QMetaObject::invokeMethod(named(window, "itemDesktop"), "showWindow"));
    QTRY_VERIFY_WITH_TIMEOUT(frame.swapped(), 10000);
    for (const char* name : {"itemDrawer", "dialogSystemMessage", "indicatorBusy"})
        QTRY_VERIFY2(named(window, name), name);
}

// A message or a busy spell before the first frame makes what shows it at once.
void TestFirstFrame::messagesBeforeTheFirstFrame()
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine);
    QVERIFY(window);
    QVERIFY(QMetaObject::invokeMethod(window, "showBusy", Q_ARG(QVariant, true)));
    QObject* busy = named(window, "indicatorBusy");
    QVERIFY(busy);
    QVERIFY(busy->property("visible").toBool());
    QVERIFY(QMetaObject::invokeMethod(window, "showSystemMessage",
                                      Q_ARG(QVariant, QStringLiteral("ERROR")),
                                      Q_ARG(QVariant, QStringLiteral("early message"))));
    QVERIFY(!busy->property("visible").toBool());
    QObject* dialog = named(window, "dialogSystemMessage");
    QVERIFY(dialog);
    QVERIFY(dialog->property("visible").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("ERROR"));
    QCOMPARE(named(window, "textSystemMessage")->property("text").toString(),
             QStringLiteral("early message"));
    QVERIFY(!named(window, "itemDrawer"));
    FirstFrame frame(window);
    QTRY_VERIFY_WITH_TIMEOUT(frame.swapped(), 10000);
    QTRY_VERIFY(named(window, "itemDrawer"));
    // Made once: the dialog that shows the message is the one that stays.
    QCOMPARE(named(window, "dialogSystemMessage"), dialog);
    QVERIFY(dialog->property("visible").toBool());
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    sizeTextureAtlas();
    QApplication app(argc, argv);
    TestFirstFrame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstframe.moc"
