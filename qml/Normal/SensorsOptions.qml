import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3

// The sensors recorded beside the main one, on the Options page: the main sensor's name and
// colour, then each other sensor with its name, colour, switch, state and removal (and, when it
// is missing, its replacement by another device), and the way to add one on a port that no
// sensor has.
Column {
    id: rootSensors

    readonly property int maxOthers: 8
    // What the last removal said: where the sensor's data stay.
    property string removedText: ""

    // A refused name stays in its field with the reason; a name taken is written at once.
    function rename(aKey, aField) {
        var problem = itemSensors.nameProblem(aKey, aField.text)
        if (problem === "")
            itemSensors.rename(aKey, aField.text)
        aField.settle(aField.text, problem)
    }

    // Here rather than in the row, which goes with the sensor.
    function remove(aKey) {
        removedText = itemSensors.remove(aKey)
    }

    spacing: 2

    Label {
        objectName: "labelSensors"
        text: qsTr("Sensors")
        font.bold: true
        font.pointSize: 12
    }

    Label {
        objectName: "textMainOnly"
        width: parent.width
        visible: itemSensors.count > 0
        wrapMode: Text.WordWrap
        color: "grey"
        text: qsTr("Every sensor has its own calibration offsets, alerts and publishing.")
    }

    Row {
        spacing: 8

        Label {
            width: 110
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Main sensor")
        }

        SensorColour {
            objectName: "colourMain"
            anchors.verticalCenter: parent.verticalCenter
            colour: itemSensors.mainColour
            onChosen: itemSensors.setColour("main", aColour)
        }

        CheckedField {
            id: fieldMainName
            objectName: "fieldMainName"
            width: 200
            storedText: itemSensors.mainName
            onTyped: rootSensors.rename("main", fieldMainName)
        }
    }

    FieldProblem {
        objectName: "problemMainName"
        fieldName: qsTr("Main sensor's name")
        problem: fieldMainName.problem
    }

    Repeater {
        objectName: "repeaterSensors"
        model: itemSensors

        Column {
            id: rowSensor
            objectName: "rowSensor_" + model.key
            width: rootSensors.width

            Row {
                spacing: 8

                Label {
                    width: 110
                    anchors.verticalCenter: parent.verticalCenter
                    // The end of a long path says most.
                    elide: Text.ElideLeft
                    text: model.port
                }

                SensorColour {
                    objectName: "colourSensor"
                    anchors.verticalCenter: parent.verticalCenter
                    colour: model.colour
                    onChosen: itemSensors.setColour(model.key, aColour)
                }

                CheckedField {
                    id: fieldName
                    objectName: "fieldSensorName"
                    width: 200
                    storedText: model.name
                    onTyped: rootSensors.rename(model.key, fieldName)
                }

                Switch {
                    objectName: "switchSensor"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: model.enabled
                    onToggled: itemSensors.setEnabled(model.key, checked)
                }

                Button {
                    objectName: "buttonRemoveSensor"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Remove")
                    onClicked: rootSensors.remove(model.key)
                }
            }

            Label {
                objectName: "textSensorState"
                width: parent.width
                leftPadding: 118
                wrapMode: Text.WordWrap
                color: model.state === "failed" ? Material.color(Material.Red) : "grey"
                text: model.stateText
            }

            // A sensor that is missing may be another device now: it keeps its history.
            Button {
                objectName: "buttonReplaceSensor"
                x: 118
                visible: model.state === "waiting" || model.state === "failed"
                text: qsTr("Replace with…")
                onClicked: loaderReplaceSensor.open(model.key, model.name)
            }

            FieldProblem {
                objectName: "problemSensorName"
                fieldName: qsTr("Name")
                problem: fieldName.problem
            }
        }
    }

    Label {
        objectName: "textRemoved"
        width: parent.width
        visible: text !== ""
        wrapMode: Text.WordWrap
        text: rootSensors.removedText
    }

    Row {
        spacing: 8

        Button {
            objectName: "buttonAddSensor"
            text: qsTr("Add a sensor…")
            enabled: itemSensors.count < rootSensors.maxOthers
            onClicked: loaderAddSensor.open()
        }

        Label {
            objectName: "textSensorLimit"
            anchors.verticalCenter: parent.verticalCenter
            visible: itemSensors.count >= rootSensors.maxOthers
            color: "grey"
            text: qsTr("At most %1 other sensors; remove one to add another.")
                  .arg(rootSensors.maxOthers)
        }
    }

    // Made at the first "Add a sensor…", with the list of the ports it offers.
    Loader {
        id: loaderAddSensor
        objectName: "loaderAddSensor"

        function open() {
            active = true
            item.open()
        }

        active: false
        sourceComponent: DialogSensorPort {
            objectName: "dialogAddSensor"
        }
    }

    // Made at the first "Replace with…"; one dialog for every sensor, told which one.
    Loader {
        id: loaderReplaceSensor
        objectName: "loaderReplaceSensor"

        function open(aKey, aName) {
            active = true
            item.replacedKey = aKey
            item.replacedName = aName
            item.open()
        }

        active: false
        sourceComponent: DialogSensorPort {
            objectName: "dialogReplaceSensor"
        }
    }
}
