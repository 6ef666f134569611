import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3
import com.marrowfen.qml.PortList 1.0

// A port for another sensor, tested off the window's thread before it is taken: for a new
// sensor ("Add a sensor…", with its name) or, with replacedKey, for the device that replaces a
// missing sensor ("Replace with…"), which keeps the sensor's key, folder and name.
Dialog {
    id: dialogPort

    // The sensor to be replaced; "" adds a new one.
    property string replacedKey: ""
    property string replacedName: ""
    readonly property bool replacing: replacedKey !== ""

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
        itemSensors.probe(probedPort, replacedKey)
    }

    function take() {
        problem = replacing
            ? itemSensors.replace(replacedKey, probedPort, probedModel, probedSerialNumber)
            : itemSensors.add(probedPort, probedModel, probedSerialNumber, fieldName.text)
        if (problem === "")
            close()
    }

    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2
    width: Math.min(460, parent.width - 20)
    modal: true
    title: replacing ? qsTr("Replace %1").arg(replacedName) : qsTr("Add a sensor")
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
        onChanged: dialogPort.listFree(aTotalCount)
    }

    ListModel { id: listFreePorts }

    Connections {
        target: itemSensors
        function onProbed(aPort, aOk, aModel, aSerialNumber, aProblem) {
            if (aPort !== dialogPort.probedPort)
                return
            dialogPort.probing = false
            dialogPort.probeOk = aOk
            dialogPort.probedModel = aModel
            dialogPort.probedSerialNumber = aSerialNumber
            dialogPort.problem = aOk ? "" : aProblem
        }
    }

    Column {
        width: parent.width
        spacing: 6

        Label {
            objectName: "textReplaceHint"
            width: parent.width
            visible: dialogPort.replacing
            wrapMode: Text.WordWrap
            color: "grey"
            text: qsTr("The new device continues %1's history; its offsets start at 0.")
                  .arg(dialogPort.replacedName)
        }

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
                enabled: fieldPort.text.trim() !== "" && !dialogPort.probing
                onClicked: dialogPort.probe()
            }
        }

        Label {
            objectName: "textProbe"
            width: parent.width
            wrapMode: Text.WordWrap
            visible: dialogPort.probedPort !== ""
            text: dialogPort.probing ? qsTr("Testing %1…").arg(dialogPort.probedPort)
                  : dialogPort.probeOk
                    ? qsTr("%1 answers on %2.").arg(dialogPort.probedModel)
                                               .arg(dialogPort.probedPort)
                    : ""
        }

        Row {
            spacing: 8

            TextField {
                id: fieldName
                objectName: "fieldAddName"
                width: 300
                visible: !dialogPort.replacing
                selectByMouse: true
                placeholderText: qsTr("Name (empty: a default name)")
            }

            Button {
                objectName: dialogPort.replacing ? "buttonReplace" : "buttonAdd"
                text: dialogPort.replacing ? qsTr("Replace") : qsTr("Add")
                highlighted: true
                enabled: dialogPort.probeOk && fieldPort.text.trim() === dialogPort.probedPort
                onClicked: dialogPort.take()
            }
        }

        Label {
            objectName: "textAddProblem"
            width: parent.width
            wrapMode: Text.WordWrap
            visible: text !== ""
            color: Material.color(Material.Red)
            text: dialogPort.problem
        }
    }
}
