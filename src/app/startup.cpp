#include "app/startup.h"

#include "app/qmltypes.h"

#include <QApplication>
#include <QQmlApplicationEngine>

int runMainDocument(QApplication& aApp, const QUrl& aUrl)
{
    QQmlApplicationEngine engine;
    engine.load(aUrl);
    if (engine.rootObjects().isEmpty())
        return -1;
    return aApp.exec();
}

int startApplication(int& aArgc, char** aArgv)
{
    // Must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Widgets application: the chart view draws through the graphics view framework.
    QApplication app(aArgc, aArgv);
    registerQmlTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Marrowfen"));
    return runMainDocument(app, QUrl(QStringLiteral("qrc:/qml/Main.qml")));
}
