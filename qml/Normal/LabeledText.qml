import QtQuick 2.11
import QtQuick.Controls 2.4

Row {
    property alias labelText: itemLabel.text
    property alias text: itemText.text
    // The widest the row may be; a longer value is elided in the middle (its whole text stays in
    // `text`). Negative: the value takes its natural width.
    property real maximumWidth: -1

    spacing: 10

    Label {
        id: itemLabel
        width: 150
        horizontalAlignment: Text.AlignRight
        font.bold: true
        text: "?? :"
    }

    Label {
        id: itemText
        objectName: "labelValue"
        width: maximumWidth < 0 ? implicitWidth
                                : Math.max(0, Math.min(implicitWidth,
                                                       maximumWidth - itemLabel.width - spacing))
        elide: Text.ElideMiddle
        text: "?"
    }
}
