import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3

// The other sensors under the home page: one tile each with its colour, name and latest reading
// in the chosen units, red while an alert of the sensor is active; pressure and dew point in its
// tooltip, each marked " (adj.)" where the sensor's offset corrects it. A click opens its
// history.
Rectangle {
    id: rootStrip
    objectName: "sensorStrip"

    // A value in the chosen unit, a dash without a reading.
    function valueText(aQuantity, aValue) {
        // Depends on the units: re-evaluated when they change.
        itemUnits.units
        return isNaN(aValue) ? "–" : itemUnits.reading(aQuantity, aValue)
    }

    // Beside a reading whose quantity the sensor's offsets (a Units) correct.
    function adjustedMark(aOffsets, aQuantity) {
        if (!aOffsets)
            return ""
        // Depends on the offsets: re-evaluated when they change.
        aOffsets.calibration
        return aOffsets.adjusted(aQuantity) ? " (adj.)" : ""
    }

    height: 48
    color: Material.background
    border.width: 1
    border.color: "grey"

    ListView {
        id: viewTiles
        objectName: "viewSensorTiles"
        anchors.fill: parent
        anchors.margins: 4
        orientation: ListView.Horizontal
        spacing: 4
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: itemSensors

        delegate: Rectangle {
            id: tile
            objectName: "tileSensor_" + model.key

            readonly property bool recording: model.state === "recording"
            // While an alert of the sensor is active, its reading and frame are red, as the
            // home page's values are.
            readonly property bool alert: itemAlerts.activeSensors.indexOf(model.key) >= 0
            readonly property var offsets: itemSensors.calibration(model.key)
            readonly property string readingText: rootStrip.valueText("temperature",
                                                                       model.temperature)
                + rootStrip.adjustedMark(tile.offsets, "temperature")
                + "  " + rootStrip.valueText("humidity", model.humidity)
                + rootStrip.adjustedMark(tile.offsets, "humidity")

            width: Math.max(130, column.implicitWidth + 12)
            height: viewTiles.height
            radius: 3
            color: areaTile.containsMouse ? Qt.darker(Material.background, 1.08)
                                          : Material.background
            border.width: tile.alert ? 2 : 1
            border.color: tile.alert ? "red" : "#c0c0c0"

            Column {
                id: column
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 6
                spacing: 2

                Row {
                    spacing: 5

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 10
                        color: model.colour
                    }

                    Label {
                        objectName: "labelName"
                        font.bold: true
                        font.pixelSize: 12
                        text: model.name
                    }

                    Label {
                        objectName: "labelState"
                        visible: !tile.recording
                        font.pixelSize: 11
                        color: model.state === "failed" ? Material.color(Material.Red)
                                                         : Material.color(Material.Orange)
                        text: model.enabled ? model.state : "off"
                    }
                }

                Label {
                    objectName: "labelReading"
                    font.pixelSize: 12
                    color: tile.alert ? "red" : Material.foreground
                    text: tile.readingText
                }
            }

            MouseArea {
                id: areaTile
                objectName: "areaTile"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: rootTop.showSensorHistory(model.key)
            }

            ToolTip.visible: areaTile.containsMouse
            ToolTip.delay: 500
            ToolTip.text: model.name + ": " + model.stateText
                + "\n" + tile.readingText
                + (model.hasPressure ? "\nPressure: " + rootStrip.valueText("pressure",
                                                                            model.pressure)
                                       + rootStrip.adjustedMark(tile.offsets, "pressure")
                                     : "")
                + "\nDew point: " + rootStrip.valueText("dewPoint",
                                                         itemUnits.dewPoint(model.temperature,
                                                                            model.humidity))
        }
    }
}
