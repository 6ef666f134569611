import QtQuick 2.11
import QtQuick.Controls 2.4

// What the program does on its own. Each section is one group of options from the options
// file; a switch writes its option at once.
Page {
    id: rootPage
    objectName: "pageOptions"

    title: qsTr("Options")

    header: TitleBar {
        objectName: "titleBarOptions"
        titleText: rootPage.title
        leftButtonVisible: true
        leftButtonIconSource: "qrc:/assets/back-arrow.svg"
        onLeftButtonClicked: navStack.pop()
    }

    Flickable {
        id: viewOptions
        objectName: "viewOptions"
        anchors.fill: parent
        anchors.margins: 10
        contentHeight: boxOptions.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: boxOptions
            width: viewOptions.width
            spacing: 4

            Label {
                objectName: "labelRecording"
                text: qsTr("Recording")
                font.bold: true
                font.pointSize: 12
            }

            Switch {
                objectName: "switchStartOnLaunch"
                text: qsTr("Start recording when the program starts")
                checked: itemOptions.startRecordingOnLaunch
                onToggled: itemOptions.startRecordingOnLaunch = checked
            }

            Switch {
                objectName: "switchReconnect"
                text: qsTr("Reconnect when the sensor comes back")
                checked: itemOptions.reconnect
                onToggled: itemOptions.reconnect = checked
            }

            Switch {
                objectName: "switchStartWithSession"
                text: qsTr("Start with the desktop session")
                checked: itemOptions.startWithSession
                onToggled: itemOptions.startWithSession = checked
            }

            Switch {
                objectName: "switchKeepRecording"
                text: qsTr("Keep recording when the window is closed")
                checked: itemOptions.keepRecordingWhenClosed
                onToggled: itemOptions.keepRecordingWhenClosed = checked
            }

            HorizontalLine {
            }

            Label {
                objectName: "labelAlerts"
                text: qsTr("Alerts")
                font.bold: true
                font.pointSize: 12
            }

            // Its place is kept while it is hidden, so that the rows below never move when the
            // answer comes.
            Item {
                width: parent.width
                height: textNotificationsUnavailable.implicitHeight

                Label {
                    id: textNotificationsUnavailable
                    objectName: "textNotificationsUnavailable"
                    width: parent.width
                    visible: !itemAlerts.notificationsAvailable
                    wrapMode: Text.WordWrap
                    color: "orange"
                    text: qsTr("Desktop notifications are not available; alerts go to the message "
                               + "log and the home page only.")
                }
            }

            // Only with other sensors: whose limits the rows below show.
            LimitsFor {
                id: limitsFor
                objectName: "limitsFor"
                visible: itemSensors.count > 0
            }

            AlertLimits {
                objectName: "limitsTemperature"
                width: parent.width
                quantity: "temperature"
                labelText: qsTr("Temperature")
                sensor: itemSensors.count > 0 ? limitsFor.sensor : ""
            }

            AlertLimits {
                objectName: "limitsHumidity"
                width: parent.width
                quantity: "humidity"
                labelText: qsTr("Humidity")
                sensor: itemSensors.count > 0 ? limitsFor.sensor : ""
            }

            AlertLimits {
                objectName: "limitsPressure"
                width: parent.width
                quantity: "pressure"
                labelText: qsTr("Pressure")
                sensor: itemSensors.count > 0 ? limitsFor.sensor : ""
            }

            Switch {
                objectName: "switchNotifySensorLost"
                text: qsTr("Notify when the sensor stops answering")
                checked: itemAlerts.notifySensorLost
                onToggled: itemOptions.setValue("notifySensorLost", checked)
            }

            HorizontalLine {
            }

            UnitsOptions {
                objectName: "unitsOptions"
                width: parent.width
            }

            HorizontalLine {
            }

            CalibrationOptions {
                objectName: "calibrationOptions"
                width: parent.width
            }

            HorizontalLine {
            }

            PublishOptions {
                objectName: "publishOptions"
                width: parent.width
            }

            HorizontalLine {
            }

            SensorsOptions {
                objectName: "sensorsOptions"
                width: parent.width
            }
        }
    }

    Component.onCompleted: {
        appendMessageToLog(objectName + " created.")
        itemAlerts.checkNotifications()
    }
}
