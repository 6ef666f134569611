import QtQuick 2.11

// The Options page's choice of whose alert limits it shows: all sensors' (the rules without a
// sensor), the main sensor's or another sensor's. A sensor that is gone gives all sensors'.
SensorChoice {
    withAll: true
    labelText: qsTr("Limits for:")
    comboName: "comboBoxLimitsFor"
}
