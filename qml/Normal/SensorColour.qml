import QtQuick 2.11
import QtQuick.Controls 2.4

// A sensor's colour on the Options page: its square; a click opens the palette to pick another.
Rectangle {
    id: rootColour

    property string colour
    signal chosen(string aColour)

    width: 24
    height: 24
    radius: 3
    color: colour
    border.width: 1
    border.color: "grey"

    MouseArea {
        objectName: "areaColour"
        anchors.fill: parent
        onClicked: popupPalette.open()
    }

    Popup {
        id: popupPalette
        objectName: "popupPalette"
        y: rootColour.height + 2
        padding: 6

        Row {
            spacing: 4

            Repeater {
                model: itemSensors.palette()

                Rectangle {
                    objectName: "swatch_" + index
                    width: 22
                    height: 22
                    radius: 3
                    color: modelData
                    border.width: modelData === rootColour.colour ? 3 : 1
                    border.color: modelData === rootColour.colour ? "black" : "grey"

                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            popupPalette.close()
                            rootColour.chosen(modelData)
                        }
                    }
                }
            }
        }
    }
}
