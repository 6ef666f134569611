import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3

Page {
    id: rootPage

    property bool portOpened: false
    // Waiting for the sensor to come back (the option to reconnect).
    readonly property bool watching: itemPortWatch.watching
    readonly property string waitingText: "waiting for the sensor…"
    property string deviceName: " "
    property real temperature: 0
    property real humidity: 0
    property real pressure: 0
    property bool hasTemperature: true
    property bool hasHumidity: true
    property bool hasPressure: true
    property real lastReadingTime: -1 // seconds since the epoch
    // The reading cells' texts at the last poll that answered, for the status icon.
    property var lastReadingLines: []
    // The error shown when the sensor was lost while reconnecting is on: it goes by itself once
    // the sensor answers again.
    property string lostSensorError: ""
    readonly property real dewPoint: itemUnits.dewPoint(temperature, humidity)

    // Beside a reading whose quantity is corrected by a calibration offset.
    function adjustedMark(aQuantity) {
        // Depends on the offsets: re-evaluated when they change.
        itemUnits.calibration
        return itemUnits.adjusted(aQuantity) ? " (adj.)" : ""
    }
    // Milliseconds since the epoch; tests replace it to drive the poll schedule.
    property var currentTimeMs: function() { return Date.now() }

    function clearReading() {
        temperature = NaN
        humidity = NaN
        pressure = NaN
        hasTemperature = true
        hasHumidity = true
        hasPressure = true
    }

    function showConnected() {
        portOpened = true
        rootApp.mainDeviceId = itemUsbSensor.deviceId
        deviceName = itemUsbSensor.deviceId + " " + itemUsbSensor.deviceVersion
        hasTemperature = itemUsbSensor.hasTemperature
        hasHumidity = itemUsbSensor.hasHumudity
        hasPressure = itemUsbSensor.hasPressure
        itemPublisher.sensorConnected(rootApp.selectedPort.name, itemUsbSensor.deviceId,
                                      itemUsbSensor.deviceVersion, hasTemperature, hasHumidity,
                                      hasPressure)
    }

    // A port that another sensor records is never the main sensor's: said in the log.
    function heldByAnother(aPortName) {
        var owner = itemSensors.ownerOf(aPortName)
        if (owner !== "")
            appendMessageToLog(aPortName + " is recorded as " + owner + ".")
        return owner !== ""
    }

    // Right after the main sensor opened aPortName: closed again when it is not the device the
    // main sensor had, with the reason in the log.
    function openedTheMain(aPortName) {
        var problem = itemSensors.checkMain(aPortName)
        if (problem === "")
            return true
        itemUsbSensor.close()
        appendMessageToLog(problem)
        return false
    }

    // aWatchOnFailure: with the option to reconnect, a failure leaves the program watching for
    // the port (start on launch); a failed Start while watching goes on watching. The other
    // sensors start with the main one.
    function openPort(aWatchOnFailure) {
        itemSensors.startAll()
        itemChart.clearData()
        buttonOpenPort.forceActiveFocus()
        itemStatistic.clearFeedBuffer()
        if (rootApp.selectedPort === undefined || rootApp.selectedPort === null)
            return
        if (heldByAnother(rootApp.selectedPort.name))
            return
        if (itemUsbSensor.open(rootApp.selectedPort.name)) {
            if (!openedTheMain(rootApp.selectedPort.name)) {
                deviceName = watching ? waitingText : " "
                return
            }
            itemPortWatch.rememberSensor(rootApp.selectedPort.name)
            itemPortWatch.connected(rootApp.selectedPort.name)
            showConnected()
            itemAlerts.recordingResumed(Math.floor(currentTimeMs() / 1000))
        } else {
            rootApp.showSystemMessage("ERROR", itemUsbSensor.lastErrorMessage)
            if (aWatchOnFailure === true && itemOptions.reconnect && !watching) {
                itemPortWatch.rememberSensor(rootApp.selectedPort.name)
                itemPortWatch.start()
            }
            if (watching)
                lostSensorError = itemUsbSensor.lastErrorMessage
            deviceName = watching ? waitingText : " "
        }
    }

    function startOnLaunch() {
        timerStartOnLaunch.start()
    }

    // The port appeared again while watching: one silent try; a port that does not answer is
    // tried again only after it has gone and come back.
    function reconnect(aPortName) {
        if (portOpened)
            return
        if (heldByAnother(aPortName) || !itemUsbSensor.open(aPortName)
                || !openedTheMain(aPortName)) {
            itemPortWatch.tryFailed(aPortName)
            return
        }
        // Under a new name for the rest of the run; the configuration keeps the old one.
        if (rootApp.selectedPort.name !== aPortName)
            rootApp.selectedPort = { "name": aPortName, "desc": rootApp.selectedPort.desc }
        itemPortWatch.connected(aPortName)
        showConnected()
        itemAlerts.recordingResumed(Math.floor(currentTimeMs() / 1000))
        appendMessageToLog("Sensor back on " + aPortName + ", recording again.")
        if (lostSensorError !== "" && rootApp.closeSystemMessage(lostSensorError))
            appendMessageToLog("The error message of the lost sensor was closed.")
        lostSensorError = ""
    }

    function closePort() {
        itemSensors.stopAll()
        lostSensorError = ""
        // Only the other sensors were recording.
        if (!portOpened && !watching)
            return
        if (!portOpened && watching) {
            itemPortWatch.stop()
            // Alerts and publishing end as after any Stop.
            itemAlerts.stopAll()
            itemPublisher.sensorStopped()
            deviceName = " "
            appendMessageToLog("Stopped waiting for the sensor.")
            return
        }
        itemUsbSensor.close()
        itemAlerts.stopAll()
        itemPublisher.sensorStopped()
        itemStatistic.clearFeedBuffer()
        // Minutes kept while the database was locked get one more try; silent either way.
        itemStatistic.saveWaitingMinutes()
        appendMessageToLog(rootApp.selectedPort.name + " closed.")
        portOpened = false
        deviceName = " "
        clearReading()
    }

    // One tick of the update timer: polls once in each wall-clock second that is a multiple of 5.
    function updateTick() {
        var s = Math.floor(currentTimeMs() / 1000)
        if (s % 5 !== 0)
            return
        if (s === timerUpdateProcess.lastUpdateTime)
            return
        timerUpdateProcess.lastUpdateTime = s
        console.log("Current s=" + s)
        poll(s)
    }

    function poll(aTimestamp) {
        if (itemUsbSensor.update()) {
            // Corrected by the offsets before anything else sees the reading.
            temperature = itemUnits.calibrated("temperature", itemUsbSensor.temperature)
            humidity = itemUnits.calibrated("humidity", itemUsbSensor.humidity)
            pressure = itemUnits.calibrated("pressure", itemUsbSensor.pressure / 100)
            lastReadingTime = aTimestamp
            lastReadingLines = [cellTemperature, cellHumidity, cellPressure]
                .filter(function(aCell) { return aCell.visible })
                .map(function(aCell) { return aCell.text })
            itemAlerts.evaluate(aTimestamp, hasTemperature ? temperature : NaN,
                                hasHumidity ? humidity : NaN, hasPressure ? pressure : NaN)
            itemPublisher.publishState(aTimestamp, temperature, humidity, pressure)
        } else {
            itemAlerts.pollFailed(aTimestamp, itemUsbSensor.lastErrorMessage)
            itemPublisher.sensorLost()
            clearReading()
            itemUsbSensor.close()
            portOpened = false
            deviceName = " "
            rootApp.showSystemMessage("ERROR", itemUsbSensor.lastErrorMessage)
            if (itemOptions.reconnect) {
                itemPortWatch.start()
                deviceName = waitingText
                lostSensorError = itemUsbSensor.lastErrorMessage
            }
        }
        itemChart.rollData(temperature, humidity, pressure)
        itemStatistic.feedData(aTimestamp, temperature, humidity, pressure)
    }

    header: TitleBar {
        objectName: "titleBarHome"
        titleText: rootApp.title
        leftLogoVisible: true
        leftLogoIconSource: "qrc:/assets/app_icon.png"
        onLeftButtonClicked: {
            loaderDrawer.active = true
            loaderDrawer.item.open()
        }
        rightButtonVisible: true
        rightButtonIconSource: "qrc:/assets/settings-gears.svg"
        rightButtonEnabled: !portOpened && !watching
        onRightButtonClicked: {
            navStack.push(pageConfig)
            rootTop.showMessageLog(false)
        }
    }

    // The menu is made after the first frame, which never shows it, or at once by the button.
    Loader {
        id: loaderDrawer
        objectName: "loaderDrawer"
        active: itemDesktop.firstFrameShown
        source: "MenuDrawer.qml"
    }

    // Once the window is up: the first frames come before the blocking connect.
    Timer {
        id: timerStartOnLaunch
        objectName: "timerStartOnLaunch"
        interval: 300
        onTriggered: rootPage.openPort(true)
    }

    Connections {
        target: itemPortWatch
        function onPortAppeared(aPortName) { rootPage.reconnect(aPortName) }
    }

    Timer {
        id: timerUpdateProcess
        objectName: "timerUpdateProcess"

        property real lastUpdateTime: -1

        interval: 500
        repeat: true
        triggeredOnStart: true
        running: portOpened
        onRunningChanged: lastUpdateTime = -1
        // With the window hidden it wakes just after the next multiple of 5 s rather than twice a
        // second: every wake-up costs, and a program left in the background should cost next to
        // nothing.
        onTriggered: {
            rootPage.updateTick()
            interval = rootApp.visible ? 500 : 5000 - currentTimeMs() % 5000 + 50
        }
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 5

        Column {
            id: boxInfo
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            spacing: 10

            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                height: 50

                Column {
                    id: boxPort
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 10
                    spacing: 5

                    LabeledText {
                        objectName: "textCurrentPort"
                        labelText: "Current Port:"
                        text: rootApp.selectedPort ? rootApp.selectedPort.name : "?"
                        // A long device path stops short of the Start button.
                        maximumWidth: buttonOpenPort.x - boxPort.x - 10
                    }

                    LabeledText {
                        objectName: "textDevice"
                        labelText: "Device:"
                        text: deviceName
                    }
                }

                RaisedButton {
                    id: buttonClosePort
                    objectName: "buttonClosePort"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 10
                    text: qsTr("Stop")
                    enabled: portOpened || watching || itemSensors.active
                    onClicked: rootPage.closePort()
                }

                RaisedButton {
                    id: buttonOpenPort
                    objectName: "buttonOpenPort"
                    anchors.right: buttonClosePort.left
                    anchors.top: parent.top
                    anchors.rightMargin: 10
                    text: qsTr("Start")
                    enabled: !portOpened
                    // With reconnecting on, a sensor that is not there is waited for, as
                    // at the start on launch.
                    onClicked: rootPage.openPort(true)
                }
            }

            HorizontalLine {
            }

            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                height: 40

                Grid {
                    id: boxReading
                    objectName: "boxReading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    columns: 2
                    spacing: 10

                    ReadingCell {
                        id: cellTemperature
                        objectName: "cellTemperature"
                        live: rootApp.visible
                        visible: hasTemperature
                        alert: itemAlerts.temperatureActive
                        color: "gold"
                        text: "Temperature: " + itemUnits.reading("temperature", temperature)
                              + rootPage.adjustedMark("temperature")
                    }

                    ReadingCell {
                        id: cellHumidity
                        objectName: "cellHumidity"
                        live: rootApp.visible
                        visible: hasHumidity
                        alert: itemAlerts.humidityActive
                        color: "cyan"
                        text: "Humidity: " + itemUnits.reading("humidity", humidity)
                              + rootPage.adjustedMark("humidity")
                    }

                    ReadingCell {
                        id: cellPressure
                        objectName: "cellPressure"
                        live: rootApp.visible
                        visible: hasPressure
                        alert: itemAlerts.pressureActive
                        color: "greenyellow"
                        text: "Pressure: " + itemUnits.reading("pressure", pressure)
                              + rootPage.adjustedMark("pressure")
                    }

                    // From the corrected temperature and humidity; a dash where the formula
                    // gives no value. It has no line in the chart, so no colour square.
                    ReadingCell {
                        id: cellDewPoint
                        objectName: "cellDewPoint"
                        live: rootApp.visible
                        visible: hasTemperature && hasHumidity
                        color: "transparent"
                        text: "Dew point: " + itemUnits.reading("dewPoint", rootPage.dewPoint)
                    }
                }

                ToolButton {
                    objectName: "buttonStatistic"
                    anchors.right: parent.right
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    icon.source: "qrc:/assets/database.svg"
                    onClicked: {
                        navStack.push(pageStatistic)
                        rootTop.showMessageLog(false)
                    }
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                height: 2
                color: Material.foreground
            }
        }

        RollingChart {
            id: itemChart
            objectName: "itemChart"
            units: itemUnits
            drawing: rootApp.visible
            anchors.top: boxInfo.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            lineTemperature.color: "gold"
            lineTemperature.visible: hasTemperature
            lineHumidity.color: "cyan"
            lineHumidity.visible: hasHumidity
            linePressure.color: "greenyellow"
            linePressure.visible: hasPressure
        }
    }

    Component.onCompleted: {
        appendMessageToLog(objectName + " created. ")
        clearReading()
        itemChart.clearData()
    }

    // The status icon shows the recording's state and the latest reading as this page does.
    Binding { target: itemDesktop; property: "recording"; value: rootPage.portOpened }
    Binding { target: itemDesktop; property: "waiting"; value: rootPage.watching }
    Binding {
        target: itemDesktop
        property: "alertActive"
        value: itemAlerts.temperatureActive || itemAlerts.humidityActive
               || itemAlerts.pressureActive
    }
    Binding {
        target: itemDesktop
        property: "reading"
        value: rootPage.lastReadingLines
    }
    Binding { target: itemDesktop; property: "othersRecording"; value: itemSensors.anyRecording }
    Binding { target: itemDesktop; property: "othersWaiting"; value: itemSensors.anyWaiting }
    Binding {
        target: itemDesktop
        property: "othersAlertActive"
        value: itemAlerts.activeSensors.length > 0
    }
    Binding { target: itemDesktop; property: "otherLines"; value: itemSensors.statusLines }
    Binding { target: itemDesktop; property: "mainName"; value: itemSensors.mainName }
    Binding {
        target: itemDesktop
        property: "readingTime"
        value: rootPage.lastReadingTime < 0 ? ""
               : Qt.formatTime(new Date(rootPage.lastReadingTime * 1000), "hh:mm")
    }
}
