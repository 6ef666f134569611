// Qt Quick Test entry: the same native types as the application, plus the test-only helpers.
#include "app/qmltypes.h"
#include "testsupport.h"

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

QUICK_TEST_MAIN_WITH_SETUP(thermowisp, Setup)

#include "tst_qml.moc"
