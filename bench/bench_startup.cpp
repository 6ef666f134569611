// Start-up to the first frame, resident memory, the opening of the statistics page, and then of
// the History page up to the frame that shows its first answer, of a QML document loaded the
// way the application loads it. Run once per process (see
// run_benchmarks.sh), with either the application's main document or the minimal reference window.
#include "../tests/processmemory.h"
#include "app/qmltypes.h"
#include "common/appdirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    const QString url =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qrc:/qml/Main.qml");
    // The application's files go to the given folder (reused across runs, as a real
    // installation is), or to a fresh temporary one.
    QTemporaryDir scratch;
    AppDirectory::setOverride(argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path());
    registerQmlTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Marrowfen"));

    QQmlApplicationEngine engine;
    engine.load(QUrl(url));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    qint64 firstFrameMs = -1;
    long residentKiB = -1;
    // Then, where the document has the statistics button: from its click to the first frame
    // that shows the statistics page (-1 for the reference window), and from the click on its
    // history button to the first frame after the History page took its first answer.
    QElapsedTimer sinceClick;
    QElapsedTimer sinceHistoryClick;
    qint64 statisticPageMs = -1;
    auto report = [&](qint64 aHistoryPageMs) {
        std::printf("%lld %ld %lld %lld\n", static_cast<long long>(firstFrameMs), residentKiB,
                    static_cast<long long>(statisticPageMs),
                    static_cast<long long>(aHistoryPageMs));
        app.quit();
    };
    auto currentPage = [&]() -> QObject* {
        QObject* stack = window->findChild<QObject*>(QStringLiteral("navStack"));
        return stack ? stack->property("currentItem").value<QObject*>() : nullptr;
    };
    // Clicks the button named aName below aRoot and starts aSince; without it, the report
    // ends the run (the reference window has no buttons).
    auto click = [&](QObject* aRoot, const char* aName, QElapsedTimer& aSince) {
        QObject* button = aRoot ? aRoot->findChild<QObject*>(QLatin1String(aName)) : nullptr;
        if (!button) {
            report(-1);
            return;
        }
        aSince.start();
        QMetaObject::invokeMethod(button, "clicked");
        window->update();
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (sinceHistoryClick.isValid()) {
            QObject* page = currentPage();
            if (page && page->objectName() == QLatin1String("pageHistory") &&
                page->property("started").toBool() && !page->property("loading").toBool())
                report(sinceHistoryClick.elapsed());
            return;
        }
        if (sinceClick.isValid()) {
            if (statisticPageMs >= 0)
                return;
            statisticPageMs = sinceClick.elapsed();
            QTimer::singleShot(500, &app,
                               [&] { click(currentPage(), "buttonRight", sinceHistoryClick); });
            return;
        }
        if (firstFrameMs >= 0)
            return;
        firstFrameMs = sinceStart.elapsed();
        // Let the window settle before reading the memory.
        QTimer::singleShot(1500, &app, [&] {
            residentKiB = long(processResidentKiB());
            click(window, "buttonStatistic", sinceClick);
        });
    });
    QTimer::singleShot(30000, &app, [&] { app.exit(2); });
    return app.exec();
}
