import QtQuick 2.11
import QtQuick.Controls 2.4

// One offset per quantity, added to each reading as it arrives: in the chosen unit on the page,
// kept in °C, %RH and hPa. A value the program cannot use is refused with the reason and never
// written.
Column {
    id: rootCalibration

    function store(aQuantity, aField) {
        var typed = itemUnits.typedOffset(aQuantity, aField.text)
        if (typed.problem !== undefined) {
            aField.settle(aField.text, typed.problem)
            return
        }
        var next = {}
        var kept = itemOptions.value("calibration") || ({})
        for (var key in kept)
            next[key] = kept[key]
        next[aQuantity] = typed.value
        itemOptions.setValue("calibration", next)
        aField.settle(aField.text, "")
    }

    spacing: 2

    Label {
        objectName: "labelCalibration"
        text: qsTr("Calibration")
        font.bold: true
        font.pointSize: 12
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
                    readonly property var shown: { itemUnits.units; itemUnits.calibration;
                                                   return itemUnits.shownOffset(modelData.quantity) }
                    storedText: shown.text
                    storedProblem: shown.problem
                    onTyped: rootCalibration.store(modelData.quantity, field)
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
