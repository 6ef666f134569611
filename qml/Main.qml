import QtQuick 2.11
import QtQuick.Controls 2.4
import com.marrowfen.qml.Config 1.0
import com.marrowfen.qml.UsbSensor 1.0
import com.marrowfen.qml.Statistic 1.0
import com.marrowfen.qml.Options 1.0
import com.marrowfen.qml.PortWatch 1.0
import com.marrowfen.qml.Alerts 1.0
import com.marrowfen.qml.Publisher 1.0
import com.marrowfen.qml.Desktop 1.0
import com.marrowfen.qml.Units 1.0
import com.marrowfen.qml.Sensors 1.0

ApplicationWindow {
    id: rootApp

    property var viewMessageLog: undefined
    property var selectedPort: undefined
    // The model of the sensor last connected on the chosen port, for its default name.
    property string mainDeviceId: ""

    function appendMessageToLog(aMsg) {
        itemDesktop.logLine(aMsg)
        listMessageLog.append({ "message": aMsg })
        if (listMessageLog.count > 100)
            listMessageLog.remove(0)
        if (viewMessageLog !== undefined && viewMessageLog !== null
                && typeof viewMessageLog.positionViewAtEnd === "function")
            viewMessageLog.positionViewAtEnd()
    }

    function showBusy(aShow) {
        if (aShow)
            loaderBusy.active = true
        if (loaderBusy.item)
            loaderBusy.item.visible = aShow
    }

    function showSystemMessage(aTitle, aMessage) {
        showBusy(false)
        loaderSystemMessage.active = true
        loaderSystemMessage.item.text = aMessage
        loaderSystemMessage.item.title = aTitle
        loaderSystemMessage.item.open()
    }

    // Closes the message dialog while it still shows aMessage; true when it did.
    function closeSystemMessage(aMessage) {
        var dialog = loaderSystemMessage.item
        if (!dialog || !dialog.opened || dialog.text !== aMessage)
            return false
        dialog.close()
        return true
    }

    // Some window managers refuse to maximise a dialog: the window takes the screen's free area
    // itself and remembers where it was.
    property bool maximised: false
    property rect restoredGeometry: Qt.rect(0, 0, 0, 0)

    function toggleMaximised() {
        if (maximised) {
            maximised = false
            setGeometry(restoredGeometry.x, restoredGeometry.y, restoredGeometry.width,
                        restoredGeometry.height)
            return
        }
        restoredGeometry = Qt.rect(x, y, width, height)
        maximised = true
        setGeometry(screen.virtualX, screen.virtualY,
                    Math.min(screen.width, screen.desktopAvailableWidth),
                    Math.min(screen.height, screen.desktopAvailableHeight))
    }

    // Where the window was, as the options file keeps it; only a window that was moved, resized
    // or maximised since the start writes anything.
    property var startPlacement: undefined
    // The options file has been read: later changes of it are the user's.
    property bool optionsLoaded: false

    function placement() {
        var normal = maximised ? restoredGeometry : Qt.rect(x, y, width, height)
        return { "x": normal.x, "y": normal.y, "width": normal.width, "height": normal.height,
                 "maximised": maximised }
    }

    // Before the window is mapped: where it was kept, or centred as a window manager would,
    // so that the start's placement is the program's own and a window never moved writes
    // nothing.
    function restorePlacement() {
        var kept = itemDesktop.restoredPlacement(itemOptions.value("window"))
        if (kept === undefined) {
            var centred = itemDesktop.centredPlacement(width, height)
            if (centred !== undefined)
                setGeometry(centred.x, centred.y, width, height)
        } else {
            setGeometry(kept.x, kept.y, kept.width, kept.height)
            if (kept.maximised)
                toggleMaximised()
        }
        startPlacement = placement()
    }

    function keepPlacement() {
        if (startPlacement === undefined)
            return
        var now = placement()
        if (JSON.stringify(now) !== JSON.stringify(startPlacement))
            itemOptions.setValue("window", now)
    }

    // Closing hides the window while recording goes on without it.
    function closeWindow() {
        keepPlacement()
        itemDesktop.hideWindow()
    }

    function startNormal() {
        viewMessageLog = undefined
        mainLoader.source = ""
        mainLoader.source = "Normal/Top.qml"
        console.log("Load " + mainLoader.source)
    }

    width: 600
    height: 600
    minimumWidth: 600
    minimumHeight: 600
    // Started hidden, the window is never mapped: recording needs no frame.
    visible: !itemDesktop.startHidden
    flags: Qt.FramelessWindowHint | Qt.Dialog
    title: qsTr("Marrowfen Thermowisp (Desktop)")
    font.family: "Verdana"

    onClosing: {
        if (itemDesktop.keepRecording) {
            close.accepted = false
            closeWindow()
        }
    }

    Connections {
        target: Qt.application
        function onAboutToQuit() { rootApp.keepPlacement() }
    }

    // The desktop's own keys: Ctrl+Q ends the program as Exit does, Ctrl+W closes the window as
    // the window manager's close does (hidden while recording goes on, with that option on).
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: rootApp.close()
    }

    Desktop {
        id: itemDesktop
        objectName: "itemDesktop"
        window: rootApp
        keepRecording: itemOptions.keepRecordingWhenClosed
        onMessage: appendMessageToLog(aMessage)
        onExitRequested: Qt.quit()
    }

    // Every value a person reads goes through here: the chosen units and the offsets.
    Units {
        id: itemUnits
        objectName: "itemUnits"
        onMessage: appendMessageToLog(aMessage)
    }

    Config {
        id: itemConfig
        objectName: "itemConfig"
        filename: "Thermowisp_Desktop.conf"
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
    }

    UsbSensor {
        id: itemUsbSensor
        objectName: "itemUsbSensor"
        property string lastErrorMessage: " "
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: {
            console.log("UsbSensor ERROR: " + aMessage)
            lastErrorMessage = aMessage
        }
    }

    Statistic {
        id: itemStatistic
        objectName: "itemStatistic"
        property var feedFinishedCallback: undefined
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
        onFeedDataFinished: {
            if (typeof feedFinishedCallback === "function")
                feedFinishedCallback()
        }
        // The publisher gets what was written, also after Stop, and stays connected while
        // minutes are still held back.
        onMinuteStored: itemPublisher.minuteStored(aMinute)
        onWaitingMinutesChanged: itemPublisher.setStoreWaiting(waitingMinutes)
    }

    Options {
        id: itemOptions
        objectName: "itemOptions"
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
        onValueChanged: {
            if (aKey === "alerts")
                itemAlerts.setRules(value("alerts"))
            else if (aKey === "notifySensorLost")
                itemAlerts.notifySensorLost = value("notifySensorLost") === true
            else if (aKey === "mqtt")
                itemPublisher.configure(value("mqtt"))
            else if (aKey === "units") {
                itemUnits.units = value("units")
                itemAlerts.units = value("units")
            }
            else if (aKey === "calibration")
                itemUnits.setCalibration(value("calibration"), rootApp.optionsLoaded)
        }
    }

    // The other sensors, recorded beside the main one. Between the store and the publisher: at
    // exit the main store's last try comes first, then theirs, then the publisher's goodbye.
    Sensors {
        id: itemSensors
        objectName: "itemSensors"
        reconnect: itemOptions.reconnect
        units: itemUnits
        mainModel: rootApp.mainDeviceId
        mainPort: rootApp.selectedPort ? rootApp.selectedPort.name : ""
        onMessage: appendMessageToLog(aMessage)
        onErrorMessage: showSystemMessage(qsTr("ERROR"), aMessage)
        onSaveRequested: itemOptions.setValue("sensors", aValue)
        onReadingTaken: itemAlerts.evaluateSensor(aKey, aTimestamp, aTemperature, aHumidity,
                                                  aPressure)
        onPollFailed: itemAlerts.sensorPollFailed(aKey, aTimestamp, aReason)
    }

    // Made after the store: at exit the store's last try comes first, then the goodbye, which
    // sends the minutes that try wrote.
    Publisher {
        id: itemPublisher
        objectName: "itemPublisher"
        // Each other sensor on a broker connection of its own.
        sensors: itemSensors
        onMessage: appendMessageToLog(aMessage)
    }

    Alerts {
        id: itemAlerts
        objectName: "itemAlerts"
        sensors: itemSensors
        onMessage: appendMessageToLog(aMessage)
    }

    PortWatch {
        id: itemPortWatch
        objectName: "itemPortWatch"
        heldPorts: itemSensors.heldPorts
    }

    ListModel {
        id: listMessageLog
        objectName: "listMessageLog"
        ListElement { message: "Message log" }
    }

    Rectangle {
        objectName: "frameRectangle"
        anchors.fill: parent
        border.width: 1
        border.color: "#888888"
    }

    Item {
        anchors.fill: parent
        anchors.margins: 1

        Loader {
            id: mainLoader
            objectName: "mainLoader"
            anchors.fill: parent
            focus: true
        }
    }

    // The frameless window is resized from its edges and its bottom-right corner by setting
    // its own geometry, which needs no help from a window manager. The left edge stays the
    // home page's menu drawer's.
    Item {
        id: resizeHandles
        objectName: "resizeHandles"
        anchors.fill: parent

        Repeater {
            model: [
                { "name": "resizeRight", "edges": Qt.RightEdge, "cursor": Qt.SizeHorCursor },
                { "name": "resizeTop", "edges": Qt.TopEdge, "cursor": Qt.SizeVerCursor },
                { "name": "resizeBottom", "edges": Qt.BottomEdge, "cursor": Qt.SizeVerCursor },
                { "name": "resizeCorner", "edges": Qt.RightEdge | Qt.BottomEdge,
                  "cursor": Qt.SizeFDiagCursor }
            ]

            MouseArea {
                readonly property int edges: modelData.edges
                readonly property bool corner: edges === (Qt.RightEdge | Qt.BottomEdge)
                property point pressedAt: Qt.point(0, 0)
                property rect pressedGeometry: Qt.rect(0, 0, 0, 0)

                objectName: modelData.name
                x: (edges & Qt.RightEdge) ? resizeHandles.width - width : 0
                y: (edges & Qt.BottomEdge) ? resizeHandles.height - height : 0
                width: corner ? 14 : ((edges & (Qt.LeftEdge | Qt.RightEdge)) ? 4
                                                                            : resizeHandles.width)
                height: corner ? 14 : ((edges & (Qt.TopEdge | Qt.BottomEdge)) ? 4
                                                                             : resizeHandles.height)
                cursorShape: modelData.cursor
                onPressed: {
                    pressedAt = mapToGlobal(mouse.x, mouse.y)
                    pressedGeometry = Qt.rect(rootApp.x, rootApp.y, rootApp.width, rootApp.height)
                }
                onPositionChanged: {
                    var now = mapToGlobal(mouse.x, mouse.y)
                    rootApp.resizeFrom(edges, pressedGeometry, now.x - pressedAt.x,
                                       now.y - pressedAt.y)
                }
            }
        }
    }

    // The geometry aGeometry with the given edges moved by aDx, aDy, kept to the minimum size.
    function resizeFrom(aEdges, aGeometry, aDx, aDy) {
        var left = aGeometry.x
        var top = aGeometry.y
        var width = aGeometry.width
        var height = aGeometry.height
        if (aEdges & Qt.RightEdge)
            width = Math.max(minimumWidth, aGeometry.width + aDx)
        if (aEdges & Qt.BottomEdge)
            height = Math.max(minimumHeight, aGeometry.height + aDy)
        if (aEdges & Qt.LeftEdge) {
            width = Math.max(minimumWidth, aGeometry.width - aDx)
            left = aGeometry.x + aGeometry.width - width
        }
        if (aEdges & Qt.TopEdge) {
            height = Math.max(minimumHeight, aGeometry.height - aDy)
            top = aGeometry.y + aGeometry.height - height
        }
        maximised = false
        setGeometry(left, top, width, height)
    }

    // The busy shade and the message dialog are made after the first frame, which never shows
    // them, or at once when they are needed before it.
    Loader {
        id: loaderBusy
        objectName: "loaderBusy"
        anchors.fill: parent
        active: itemDesktop.firstFrameShown
        source: "Normal/BusyShade.qml"
    }

    Loader {
        id: loaderSystemMessage
        objectName: "loaderSystemMessage"
        anchors.fill: parent
        active: itemDesktop.firstFrameShown
        source: "Normal/SystemMessageDialog.qml"
    }

    Component.onCompleted: startNormal()
}
