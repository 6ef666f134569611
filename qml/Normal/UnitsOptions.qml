import QtQuick 2.11
import QtQuick.Controls 2.4

// The units the pages show values in, on the Options page. Only the display changes: the
// database, the exported files and the MQTT messages stay in °C, %RH and hPa.
Column {
    id: rootUnits

    readonly property var temperatureKeys: ["C", "F"]
    readonly property var pressureKeys: ["hPa", "kPa", "mmHg", "inHg"]
    property var units: itemOptions.value("units") || ({})

    function store(aKey, aValue) {
        var next = { "temperature": temperatureKeys[0], "pressure": pressureKeys[0] }
        for (var key in units)
            next[key] = units[key]
        next[aKey] = aValue
        itemOptions.setValue("units", next)
        units = itemOptions.value("units") || ({})
    }

    spacing: 2

    Label {
        objectName: "labelUnits"
        text: qsTr("Units")
        font.bold: true
        font.pointSize: 12
    }

    Row {
        spacing: 8

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Temperature")
        }

        ComboBox {
            objectName: "comboTemperatureUnit"
            width: 90
            model: ["°C", "°F"]
            currentIndex: Math.max(0, rootUnits.temperatureKeys.indexOf(rootUnits.units.temperature))
            displayText: itemUnits.unitProblems.temperature ? String(rootUnits.units.temperature)
                                                            : currentText
            onActivated: rootUnits.store("temperature", rootUnits.temperatureKeys[index])
        }

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Pressure")
        }

        ComboBox {
            objectName: "comboPressureUnit"
            width: 110
            model: rootUnits.pressureKeys
            currentIndex: Math.max(0, rootUnits.pressureKeys.indexOf(rootUnits.units.pressure))
            displayText: itemUnits.unitProblems.pressure ? String(rootUnits.units.pressure)
                                                         : currentText
            onActivated: rootUnits.store("pressure", rootUnits.pressureKeys[index])
        }
    }

    // A unit the program does not know (a hand-edited file) is shown as the file has it, in red.
    FieldProblem {
        objectName: "problemTemperatureUnit"
        fieldName: qsTr("Temperature unit")
        problem: itemUnits.unitProblems.temperature
    }

    FieldProblem {
        objectName: "problemPressureUnit"
        fieldName: qsTr("Pressure unit")
        problem: itemUnits.unitProblems.pressure
    }
}
