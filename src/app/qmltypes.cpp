/*
 * Registers the native classes with the QML type system, which can then create them by name. This
 * has to happen before an engine loads a document that imports one of them, or the import fails;
 * startApplication calls it just ahead of runMainDocument.
 */
#include "app/qmltypes.h"

#include "alerts/calerts.h"
#include "config/cconfig.h"
#include "desktop/cdesktop.h"
#include "history/chistorychart.h"
#include "history/historyaxes.h"
#include "options/coptions.h"
#include "publish/cpublisher.h"
#include "recording/cportwatch.h"
#include "recording/csensors.h"
#include "sensor/cportlist.h"
#include "sensor/cusbsensor.h"
#include "statistic/cstatistic.h"
#include "units/cunits.h"

#include <QtQml>

void registerQmlTypes()
{
    // Module name, version and type name are what QML documents import and write, so a change to
    // one of them here needs the same change there.
    qmlRegisterType<CPortList>("com.marrowfen.qml.PortList", 1, 0, "PortList");
    qmlRegisterType<CConfig>("com.marrowfen.qml.Config", 1, 0, "Config");
    qmlRegisterType<CUsbSensor>("com.marrowfen.qml.UsbSensor", 1, 0, "UsbSensor");
    qmlRegisterType<CStatistic>("com.marrowfen.qml.Statistic", 1, 0, "Statistic");
    qmlRegisterType<COptions>("com.marrowfen.qml.Options", 1, 0, "Options");
    qmlRegisterType<CPortWatch>("com.marrowfen.qml.PortWatch", 1, 0, "PortWatch");
    qmlRegisterType<CSensors>("com.marrowfen.qml.Sensors", 1, 0, "Sensors");
    qmlRegisterType<CAlerts>("com.marrowfen.qml.Alerts", 1, 0, "Alerts");
    qmlRegisterType<CPublisher>("com.marrowfen.qml.Publisher", 1, 0, "Publisher");
    qmlRegisterType<CHistoryChart>("com.marrowfen.qml.HistoryChart", 1, 0, "HistoryChart");
    qmlRegisterType<CDesktop>("com.marrowfen.qml.Desktop", 1, 0, "Desktop");
    qmlRegisterType<CUnits>("com.marrowfen.qml.Units", 1, 0, "Units");
    qmlRegisterType<HistoryAxes>("com.marrowfen.qml.HistoryAxes", 1, 0, "HistoryAxes");
}
