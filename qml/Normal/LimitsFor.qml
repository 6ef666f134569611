import QtQuick 2.11
import QtQuick.Controls 2.4

// The Options page's choice of whose alert limits it shows: all sensors' (the rules without a
// sensor), the main sensor's or another sensor's. A sensor that is gone gives all sensors'.
Row {
    id: rootChoice

    // "" for all sensors, "main", or another sensor's key.
    property string sensor: ""

    readonly property var choices: {
        var list = [{ "key": "", "name": qsTr("All sensors") },
                    { "key": "main", "name": itemSensors.mainName }]
        for (var i = 0; i < otherSensors.count; ++i) {
            var other = otherSensors.objectAt(i)
            if (other)
                list.push({ "key": other.key, "name": other.name })
        }
        return list
    }

    function keys() {
        return choices.map(function(aChoice) { return aChoice.key })
    }

    // A new list starts at its first entry: the chosen one is shown again.
    function showChoice() {
        if (keys().indexOf(sensor) < 0)
            sensor = ""
        comboBoxLimitsFor.currentIndex = keys().indexOf(sensor)
    }

    spacing: 8

    Instantiator {
        id: otherSensors
        model: itemSensors
        delegate: QtObject {
            readonly property string key: model.key
            readonly property string name: model.name
        }
    }

    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Limits for:")
    }

    ComboBox {
        id: comboBoxLimitsFor
        objectName: "comboBoxLimitsFor"
        width: 220
        model: rootChoice.choices.map(function(aChoice) { return aChoice.name })
        onModelChanged: rootChoice.showChoice()
        onActivated: rootChoice.sensor = rootChoice.choices[index].key
    }
}
