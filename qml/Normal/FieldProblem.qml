import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3

// Why the value of a field cannot be used, under the field's row and named after the field;
// hidden while there is nothing to say.
Label {
    property string fieldName
    property string problem

    width: parent.width
    bottomPadding: 4
    visible: problem !== ""
    text: fieldName + ": " + problem
    color: Material.color(Material.Red)
    wrapMode: Text.WordWrap
}
