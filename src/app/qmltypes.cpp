#include "app/qmltypes.h"

#include "config/cconfig.h"
#include "sensor/cportlist.h"
#include "sensor/cusbsensor.h"
#include "statistic/cstatistic.h"

#include <QtQml>

void registerQmlTypes()
{
    qmlRegisterType<CPortList>("com.marrowfen.qml.PortList", 1, 0, "PortList");
    qmlRegisterType<CConfig>("com.marrowfen.qml.Config", 1, 0, "Config");
    qmlRegisterType<CUsbSensor>("com.marrowfen.qml.UsbSensor", 1, 0, "UsbSensor");
    qmlRegisterType<CStatistic>("com.marrowfen.qml.Statistic", 1, 0, "Statistic");
}
