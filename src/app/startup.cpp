#include "app/startup.h"

#include "app/qmltypes.h"
#include "common/appdirectory.h"
#include "config/cconfig.h"
#include "desktop/cdesktop.h"
#include "desktop/folderlock.h"
#include "desktop/headless.h"
#include "desktop/instancekey.h"
#include "desktop/singleinstance.h"
#include "desktop/unixsignals.h"
#include "options/coptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>

#include <cstdio>
#include <cstring>

#ifndef THERMOWISP_VERSION
#define THERMOWISP_VERSION "unknown"
#endif

void sizeTextureAtlas()
{
    // By default the atlas is the window's width rounded up to a power of two, square: 4 MB for
    // the usual window, 16 MB for a wide one, allocated and cleared before the first frame can be
    // drawn. The library's smallest default holds the images with room to spare.
    for (const char* side : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(side))
            qputenv(side, "512");
    }
}

int runMainDocument(QApplication& aApp, const QUrl& aUrl)
{
    QQmlApplicationEngine engine;
    engine.load(aUrl);
    if (engine.rootObjects().isEmpty())
        return -1;
    return aApp.exec();
}

QString commandLineAnswer(int aArgc, const char* const* aArgv)
{
    for (int i = 1; i < aArgc; ++i) {
        if (std::strcmp(aArgv[i], "--version") == 0)
            return QStringLiteral("thermowisp-desktop %1\n").arg(QLatin1String(THERMOWISP_VERSION));
        if (std::strcmp(aArgv[i], "--help") == 0)
            return QStringLiteral(
                "Usage: thermowisp-desktop [--hidden | --headless] [toolkit options]\n"
                "Records the readings of a Marrowfen sensor on a serial port.\n"
                "\n"
                "  --hidden    start with the window hidden (it records in the background when\n"
                "              \"Start recording when the program starts\" is on)\n"
                "  --headless  record without a screen or a session bus, as a service: from the\n"
                "              start, waiting for the sensor whenever it is away; the message\n"
                "              log goes to standard error\n"
                "  --help      print this text and exit\n"
                "  --version   print the version and exit\n"
                "\n"
                "The toolkit's own options (-platform, -display, -style, ...) are honoured.\n"
                "One copy runs per program folder: a second start shows the first one's window.\n");
    }
    return QString();
}

namespace {

// The port the configuration file names, or empty.
QString chosenPort()
{
    CConfig config;
    config.setFilename(QStringLiteral("Thermowisp_Desktop.conf"));
    if (!config.exists() || !config.load())
        return QString();
    return config.getStringData(QStringLiteral("portName")).trimmed();
}

} // namespace

int startApplication(int& aArgc, char** aArgv)
{
    const QString answer = commandLineAnswer(aArgc, aArgv);
    if (!answer.isEmpty()) {
        std::fputs(answer.toLocal8Bit().constData(), stdout);
        return 0;
    }
    const bool headless = Headless::requested(aArgc, aArgv);
    // Must precede the application object.
    if (headless) {
        Headless::prepareEnvironment();
        Headless::installMessageHandler();
    }
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // The session manager asks for the session's data at every save of it, a checkpoint as much
    // as a logout; the fallback would close the windows then, ending recording or, with the
    // window kept closed, failing the save and so cancelling the logout. Nothing here needs
    // saving for the session: its Die ends the program.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    sizeTextureAtlas();
    // Widgets application: the chart view draws through the graphics view framework.
    QApplication app(aArgc, aArgv);
    const bool hidden = headless || app.arguments().contains(QStringLiteral("--hidden"));
    // One copy per program folder: a later start shows the first one's window and ends. The
    // folder's lock decides, before any of its files is opened; the bus or the socket carries
    // the request to show the window.
    const QString folder = QDir(AppDirectory::path()).canonicalPath();
    FolderLock lock(folder + QStringLiteral("/Thermowisp_Desktop.lock"));
    SingleInstance instance(InstanceKey::forFolder(folder));
    const FolderLock::Result locked = lock.acquire();
    if (locked == FolderLock::Result::Unavailable)
        qWarning("The folder's lock cannot be taken (%s): one copy per folder rests on the "
                 "session bus or the socket alone.",
                 qPrintable(lock.errorString()));
    if (locked == FolderLock::Result::HeldByAnother || !instance.claim(hidden)) {
        if (locked == FolderLock::Result::HeldByAnother)
            instance.askFirst(hidden);
        std::fprintf(stderr, "Thermowisp Desktop already runs in %s.\n",
                     QFile::encodeName(QDir::toNativeSeparators(folder)).constData());
        // The service tries again later and takes over once the other copy has ended.
        return headless ? Headless::kExitAlreadyRunning : 0;
    }
    if (headless && chosenPort().isEmpty()) {
        std::fputs("No sensor chosen: set one up with the window first, or write portName into "
                   "Thermowisp_Desktop.conf.\n",
                   stderr);
        return Headless::kExitNoPort;
    }
    // Shutdown, Ctrl+C, a closed terminal and the session manager's Die at logout (delivered as
    // the application's quit) end the program as Exit does: the event loop ends, and what waits
    // is written on the way out. Its requests to save the session leave recording alone.
    UnixSignals endings;
    QObject::connect(&endings, &UnixSignals::received, &app, &QCoreApplication::quit);
    CDesktop::setStart(hidden, &instance);
    CDesktop::setHeadless(headless);
    COptions::setAlwaysRecording(headless);
    registerQmlTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Marrowfen"));
    return runMainDocument(app, QUrl(QStringLiteral("qrc:/qml/Main.qml")));
}
