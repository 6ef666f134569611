import QtQuick 2.11
import QtQuick.Controls 2.4

// One offset per quantity, added to each reading as it arrives: in the chosen unit on the page,
// kept in °C, %RH and hPa. A value the program cannot use is refused with the reason and never
// written. With other sensors, each has offsets of its own, chosen above the fields; the main
// sensor's stay in the options file's "calibration".
Column {
    id: rootCalibration

    // "main" or another sensor's key.
    readonly property string sensor: itemSensors.count > 0 ? offsetsFor.sensor : "main"
    // The chosen sensor's offsets (a Units): its fields show and check them.
    readonly property var offsets: {
        // Other units give the other sensor's offsets anew.
        itemUnits.units
        // A sensor just removed has none until the choice goes back to the main's.
        return sensor === "main" ? itemUnits : itemSensors.calibration(sensor) || itemUnits
    }

    function store(aQuantity, aField) {
        var typed = offsets.typedOffset(aQuantity, aField.text)
        if (typed.problem !== undefined) {
            aField.settle(aField.text, typed.problem)
            return
        }
        var next = {}
        var kept = (sensor === "main" ? itemOptions.value("calibration") : offsets.calibration)
            || ({})
        for (var key in kept)
            next[key] = kept[key]
        next[aQuantity] = typed.value
        if (sensor === "main")
            itemOptions.setValue("calibration", next)
        else
            itemSensors.setCalibration(sensor, next)
        aField.settle(aField.text, "")
    }

    spacing: 2

    Label {
        objectName: "labelCalibration"
        text: qsTr("Calibration")
        font.bold: true
        font.pointSize: 12
    }

    // Only with other sensors: whose offsets the fields below show.
    SensorChoice {
        id: offsetsFor
        objectName: "offsetsFor"
        visible: itemSensors.count > 0
        labelText: qsTr("Offsets for:")
        comboName: "comboBoxOffsetsFor"
    }

    Repeater {
        model: [
            { "quantity": "temperature", "name": qsTr("Temperature offset") },
            { "quantity": "humidity", "name": qsTr("Humidity offset") },
            { "quantity": "pressure", "name": qsTr("Pressure offset") }
        ]

        Column {
            width: rootCalibration.width

            Row {
                spacing: 8

                Label {
                    width: 150
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                }

                CheckedField {
                    id: field
                    objectName: "fieldOffset_" + modelData.quantity
                    width: 90
                    // Shown again in the chosen unit when it or the kept offsets change.
                    readonly property var shown: {
                        var offsets = rootCalibration.offsets
                        offsets.units
                        offsets.calibration
                        return offsets.shownOffset(modelData.quantity)
                    }
                    storedText: shown.text
                    storedProblem: shown.problem
                    onTyped: rootCalibration.store(modelData.quantity, field)

                    // A text refused for one sensor is not another's.
                    Connections {
                        target: rootCalibration
                        function onOffsetsChanged() { field.settle("", "") }
                    }
                }

                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: { itemUnits.units; return itemUnits.unit(modelData.quantity) }
                }
            }

            FieldProblem {
                objectName: "problemOffset_" + modelData.quantity
                fieldName: modelData.name
                problem: field.problem
            }
        }
    }
}
