// The window's thread goes on handling events while the render thread draws a frame, and an
// update asked for meanwhile is drawn once that frame is swapped: nothing waits, nothing is lost.
#include "desktop/framepacer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

class TestFramePacer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eventsGoOnWhileAFrameIsDrawn_data();
    void eventsGoOnWhileAFrameIsDrawn();

private:
    QQmlEngine* m_engine = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_box = nullptr;
};

void TestFramePacer::init()
{
    m_engine = new QQmlEngine(this);
    QQmlComponent component(m_engine);
    component.setData("import QtQuick 2.11\nimport QtQuick.Window 2.11\n"
                      "Window { width: 120; height: 120; visible: true\n"
                      "  Rectangle { objectName: \"box\"; anchors.fill: parent; color: \"red\" } }",
                      QUrl());
    m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
    QVERIFY2(m_window, qPrintable(component.errorString()));
    m_box = m_window->findChild<QQuickItem*>(QStringLiteral("box"));
    QVERIFY(m_box);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFramePacer::cleanup()
{
    m_window.reset();
    delete m_engine;
    m_engine = nullptr;
}

void TestFramePacer::eventsGoOnWhileAFrameIsDrawn_data()
{
    QTest::addColumn<int>("changes");
    QTest::newRow("one change while drawing") << 1;
    QTest::newRow("several changes while drawing") << 5;
}

void TestFramePacer::eventsGoOnWhileAFrameIsDrawn()
{
    QFETCH(int, changes);
    if (m_window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        QSKIP("the software scene graph draws on the window's thread");
    FramePacer pacer;
    pacer.setWindow(m_window.get());
    QSignalSpy swapped(m_window.get(), &QQuickWindow::frameSwapped);
    m_box->setProperty("color", QColor(Qt::darkRed));
    QVERIFY(swapped.wait(10000));

    // The render thread is held inside a frame until the test lets it go; a window's thread
    // that waited for it would only go on once the render thread gives up.
    std::atomic<bool> hold{true};
    std::atomic<bool> entered{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<int> syncs{0};
    QSemaphore letGo;
    // Whatever happens, the render thread is let go and the window, whose connections use
    // these locals, goes before them.
    const auto guard = qScopeGuard([&] {
        letGo.release();
        m_window.reset();
    });
    connect(
        m_window.get(), &QQuickWindow::beforeRendering, this,
        [&] {
            if (!hold.exchange(false))
                return;
            entered = true;
            gaveUp = !letGo.tryAcquire(1, 20000);
        },
        Qt::DirectConnection);
    connect(
        m_window.get(), &QQuickWindow::afterSynchronizing, this, [&] { ++syncs; },
        Qt::DirectConnection);

    m_box->setProperty("color", QColor(Qt::blue));
    QTRY_VERIFY_WITH_TIMEOUT(entered, 10000);
    const int syncsWhileHeld = syncs;
    bool handled = false;
    for (int i = 0; i < changes; ++i)
        m_box->setProperty("color", QColor::fromHsv(40 * i, 255, 255));
    QTimer::singleShot(50, this, [&] { handled = true; });
    QTest::qWait(150);
    QVERIFY(handled);
    QVERIFY2(!gaveUp, "the window's thread waited for the frame being drawn");
    QCOMPARE(syncs.load(), syncsWhileHeld);

    // Let go: the changes made meanwhile are synchronised and drawn.
    const int swapsBefore = swapped.count();
    letGo.release();
    QTRY_VERIFY_WITH_TIMEOUT(syncs > syncsWhileHeld, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(swapped.count() >= swapsBefore + 2, 10000);
    QVERIFY(!gaveUp);
}

QTEST_MAIN(TestFramePacer)
#include "tst_framepacer.moc"
