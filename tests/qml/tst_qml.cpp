// Qt Quick Test entry: the same native types as the application, plus the test-only helpers.
#include "app/qmltypes.h"
#include "testsupport.h"

#include <QApplication>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        registerQmlTypes();
        registerTestTypes();
    }
};

int main(int argc, char** argv)
{
    // The chart view draws through the widgets graphics framework, as in the application.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "thermowisp", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_qml.moc"
