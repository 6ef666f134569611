import QtQuick 2.11
import QtQuick.Controls 2.4

// A choice of one sensor on the Options page: the main sensor or another one, and, with
// withAll, all sensors first. A sensor that is gone gives the first choice.
Row {
    id: rootChoice

    // "" for all sensors, "main", or another sensor's key.
    property string sensor: withAll ? "" : "main"
    property bool withAll: false
    property string labelText
    property string comboName

    readonly property var choices: {
        var list = withAll ? [{ "key": "", "name": qsTr("All sensors") }] : []
        list.push({ "key": "main", "name": itemSensors.mainName })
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
            sensor = choices[0].key
        comboBoxChoice.currentIndex = keys().indexOf(sensor)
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
        text: rootChoice.labelText
    }

    ComboBox {
        id: comboBoxChoice
        objectName: rootChoice.comboName
        width: 220
        model: rootChoice.choices.map(function(aChoice) { return aChoice.name })
        onModelChanged: rootChoice.showChoice()
        onActivated: rootChoice.sensor = rootChoice.choices[index].key
    }
}
