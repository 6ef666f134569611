import QtQuick 2.11
import QtQuick.Controls 2.4

// A message the user has to confirm, in the middle of the window.
Dialog {
    id: dialogSystemMessage
    objectName: "dialogSystemMessage"

    property alias text: textSystemMessage.text

    implicitWidth: rootApp.contentItem.width / 2
    implicitHeight: rootApp.contentItem.height / 3
    x: (rootApp.contentItem.width - width) / 2
    y: (rootApp.contentItem.height - height) / 2
    title: "System Message"
    modal: true
    standardButtons: Dialog.Ok
    // Only OK or Escape close it: a click that was meant for the page (for example during a
    // frozen Start) must not dismiss an error unseen.
    closePolicy: Popup.CloseOnEscape
    focus: true

    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: dialogSystemMessage.title
        }
    }

    Label {
        id: textSystemMessage
        objectName: "textSystemMessage"
        anchors.fill: parent
        anchors.margins: 5
        wrapMode: Text.WordWrap
        text: "-"
    }
}
