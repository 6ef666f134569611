// Start-up to the first frame, resident memory, the opening of the statistics page, of the
// History page up to the frame that shows its first answer, of the Options page and of the
// settings page, of a QML document loaded the way the application loads it. Prints one line:
// first frame ms, resident KiB, statistics, History, Options, settings ms. Run once per process
// (see run_benchmarks.sh), with either the application's main document or the minimal reference
// window. Usage: bench_startup [URL [FOLDER [--first-frame]]]; --first-frame reports after the
// memory and opens no page (their columns say -1).
#include "../tests/processmemory.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "common/appdirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    sizeTextureAtlas();
    QApplication app(argc, argv);
    const QString url =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qrc:/qml/Main.qml");
    // The application's files go to the given folder (reused across runs, as a real
    // installation is), or to a fresh temporary one.
    QTemporaryDir scratch;
    AppDirectory::setOverride(argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path());
    const bool firstFrameOnly = argc > 3 && qstrcmp(argv[3], "--first-frame") == 0;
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
    // Then, where the document has the statistics button, each page from the click that opens it
    // to its first frame (for the History page: the first frame after it took its first answer),
    // going back home between them; -1 for the reference window, which has no buttons.
    struct Step
    {
        const char* button; // in the current page, or anywhere in the window (the menu's entries)
        bool inPage;
        QString page; // the page that the click shows
        qint64 ms;    // measured, or -1 for a step that only goes back
    };
    QVector<Step> steps = {
        {"buttonStatistic", true, QStringLiteral("pageStatistic"), 0},
        {"buttonRight", true, QStringLiteral("pageHistory"), 0},
        {"buttonLeft", true, QStringLiteral("pageStatistic"), -1},
        {"buttonLeft", true, QStringLiteral("pageHome"), -1},
        {"buttonRight", true, QStringLiteral("pageConfig"), 0},
        {"buttonLeft", true, QStringLiteral("pageHome"), -1},
        {"menuOptions", false, QStringLiteral("pageOptions"), 0},
    };
    int step = -1;
    QElapsedTimer sinceClick;
    auto report = [&] {
        const bool done = step == steps.size();
        // The page's measured step, in the order of the printed columns.
        auto ms = [&](const char* aPage) {
            if (!done)
                return -1LL;
            for (const Step& s : steps) {
                if (s.page == QLatin1String(aPage) && s.ms >= 0)
                    return static_cast<long long>(s.ms);
            }
            return -1LL;
        };
        std::printf("%lld %ld %lld %lld %lld %lld\n", static_cast<long long>(firstFrameMs),
                    residentKiB, ms("pageStatistic"), ms("pageHistory"), ms("pageOptions"),
                    ms("pageConfig"));
        app.quit();
    };
    auto currentPage = [&]() -> QObject* {
        QObject* stack = window->findChild<QObject*>(QStringLiteral("navStack"));
        return stack ? stack->property("currentItem").value<QObject*>() : nullptr;
    };
    // Clicks the next step's button; without it, the report ends the run.
    auto clickNext = [&] {
        ++step;
        if (firstFrameOnly) {
            step = steps.size() + 1;
            report();
            return;
        }
        if (step == steps.size()) {
            report();
            return;
        }
        QObject* root = steps[step].inPage ? currentPage() : window;
        QObject* button =
            root ? root->findChild<QObject*>(QLatin1String(steps[step].button)) : nullptr;
        if (!button) {
            step = steps.size() + 1;
            report();
            return;
        }
        sinceClick.start();
        QMetaObject::invokeMethod(button, "clicked");
        window->update();
    };
    auto shown = [&](const Step& aStep) {
        QObject* page = currentPage();
        if (!page || page->objectName() != aStep.page)
            return false;
        if (aStep.page == QLatin1String("pageHistory"))
            return page->property("started").toBool() && !page->property("loading").toBool();
        return true;
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (firstFrameMs < 0) {
            firstFrameMs = sinceStart.elapsed();
            // Let the window settle before reading the memory.
            QTimer::singleShot(1500, &app, [&] {
                residentKiB = long(processResidentKiB());
                clickNext();
            });
            return;
        }
        if (step < 0 || step >= steps.size() || !sinceClick.isValid() || !shown(steps[step]))
            return;
        if (steps[step].ms >= 0)
            steps[step].ms = sinceClick.elapsed();
        sinceClick.invalidate();
        // Transitions end and pages settle before the next click.
        QTimer::singleShot(500, &app, clickNext);
    });
    QTimer::singleShot(30000, &app, [&] { app.exit(2); });
    return app.exec();
}
