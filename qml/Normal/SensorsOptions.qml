import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3
import com.marrowfen.qml.PortList 1.0

// The sensors recorded beside the main one, on the Options page: the main sensor's name and
// colour, then each other sensor with its name, colour, switch, state and removal, and the way
// to add one on a port that no sensor has.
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
        text: qsTr("Calibration offsets and publishing concern the main sensor only; alerts "
                   + "concern every sensor.")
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
        sourceComponent: Dialog {
            id: dialogAdd
            objectName: "dialogAddSensor"

            // The port the answer shown is about, and what it said.
            property string probedPort: ""
            property bool probing: false
            property bool probeOk: false
            property string probedModel: ""
            property string probedSerialNumber: ""
            property string problem: ""

            // The machine's ports that neither the main sensor nor another one has.
            function listFree(aCount) {
                listFreePorts.clear()
                var main = rootApp.selectedPort ? rootApp.selectedPort.name : ""
                for (var i = 0; i < aCount; ++i) {
                    var port = portList.getItemAt(i)
                    if (port.name !== main && itemSensors.ownerOf(port.name) === ""
                            && itemSensors.heldPorts.indexOf(port.name) < 0)
                        listFreePorts.append({ "name": port.name, "desc": port.desc })
                }
            }

            function probe() {
                probedPort = fieldPort.text.trim()
                probing = true
                probeOk = false
                problem = ""
                itemSensors.probe(probedPort)
            }

            function add() {
                problem = itemSensors.add(probedPort, probedModel, probedSerialNumber,
                                          fieldName.text)
                if (problem === "")
                    close()
            }

            parent: Overlay.overlay
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: Math.min(460, parent.width - 20)
            modal: true
            title: qsTr("Add a sensor")
            standardButtons: Dialog.Cancel

            onAboutToShow: {
                fieldPort.text = ""
                fieldName.text = ""
                probedPort = ""
                probing = false
                probeOk = false
                problem = ""
                portList.refresh()
            }

            PortList {
                id: portList
                onChanged: dialogAdd.listFree(aTotalCount)
            }

            ListModel { id: listFreePorts }

            Connections {
                target: itemSensors
                function onProbed(aPort, aOk, aModel, aSerialNumber, aProblem) {
                    if (aPort !== dialogAdd.probedPort)
                        return
                    dialogAdd.probing = false
                    dialogAdd.probeOk = aOk
                    dialogAdd.probedModel = aModel
                    dialogAdd.probedSerialNumber = aSerialNumber
                    dialogAdd.problem = aOk ? "" : aProblem
                }
            }

            Column {
                width: parent.width
                spacing: 6

                Label {
                    text: listFreePorts.count > 0 ? qsTr("Free ports:")
                                                  : qsTr("No free port listed; type its path.")
                }

                ListView {
                    id: viewFreePorts
                    objectName: "viewFreePorts"
                    width: parent.width
                    height: Math.min(contentHeight, 90)
                    clip: true
                    model: listFreePorts
                    delegate: ItemDelegate {
                        width: viewFreePorts.width
                        height: 30
                        text: model.name + "  " + model.desc
                        highlighted: fieldPort.text === model.name
                        onClicked: fieldPort.text = model.name
                    }
                }

                Row {
                    spacing: 8

                    TextField {
                        id: fieldPort
                        objectName: "fieldAddPort"
                        width: 300
                        selectByMouse: true
                        placeholderText: qsTr("Port, e.g. /dev/serial/by-id/…")
                    }

                    Button {
                        objectName: "buttonProbe"
                        text: qsTr("Test")
                        enabled: fieldPort.text.trim() !== "" && !dialogAdd.probing
                        onClicked: dialogAdd.probe()
                    }
                }

                Label {
                    objectName: "textProbe"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    visible: dialogAdd.probedPort !== ""
                    text: dialogAdd.probing ? qsTr("Testing %1…").arg(dialogAdd.probedPort)
                          : dialogAdd.probeOk
                            ? qsTr("%1 answers on %2.").arg(dialogAdd.probedModel)
                                                       .arg(dialogAdd.probedPort)
                            : ""
                }

                Row {
                    spacing: 8

                    TextField {
                        id: fieldName
                        objectName: "fieldAddName"
                        width: 300
                        selectByMouse: true
                        placeholderText: qsTr("Name (empty: a default name)")
                    }

                    Button {
                        objectName: "buttonAdd"
                        text: qsTr("Add")
                        highlighted: true
                        enabled: dialogAdd.probeOk && fieldPort.text.trim() === dialogAdd.probedPort
                        onClicked: dialogAdd.add()
                    }
                }

                Label {
                    objectName: "textAddProblem"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    visible: text !== ""
                    color: Material.color(Material.Red)
                    text: dialogAdd.problem
                }
            }
        }
    }
}
