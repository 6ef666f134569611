// Qt Quick Test entry for the fault tests on the real window: the application's native types,
// the shared test helpers, and the helpers of the fault tests.
#include "app/qmltypes.h"
#include "faultsupport.h"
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
        registerFaultTypes();
    }
};

int main(int argc, char** argv)
{
    // As in the application: the chart view draws through the widgets graphics framework.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "thermowisp_fault", QUICK_TEST_SOURCE_DIR,
                                      &setup);
}

#include "tst_faultwindow.moc"
