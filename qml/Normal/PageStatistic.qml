import QtQuick 2.11
import QtQuick.Controls 2.4

Page {
    id: rootPage
    objectName: "pageStatistic"

    property var targetExportPath: ""

    // aMiB is the store's file size; NaN (no file) fails the test and ends up as "NaN MiB".
    function sizeText(aMiB) {
        var s = Number(aMiB)
        if (s < 1)
            return (s * 1024).toFixed(2) + " KiB"
        return s.toFixed(2) + " MiB"
    }

    function updateStatus() {
        textDatabaseStatus.text = itemStatistic.isReady ? "Ready" : "Not connected."
        textDatabaseFilename.text = itemStatistic.filename
        textDatabaseFileSize.text = sizeText(itemStatistic.fileSize)
        if (itemStatistic.currentPeriodStart === itemStatistic.currentPeriodEnd)
            textAveragingPeriod.text = "Not running."
        else
            textAveragingPeriod.text = new Date(itemStatistic.currentPeriodStart * 1000).toTimeString()
                    + " to " + new Date(itemStatistic.currentPeriodEnd * 1000).toTimeString()
        textAvgDataCount.text = "Temp=" + itemStatistic.avgTemperatureCount
                + ", Humi=" + itemStatistic.avgHumidityCount
                + ", Pressure=" + itemStatistic.avgPressureCount
        textLastSavedData.text = lastSavedText()
        if (parseInt(itemStatistic.lastTimestamp) === 0)
            textLastSavedTimestamp.text = " "
        else
            textLastSavedTimestamp.text = new Date(itemStatistic.lastTimestamp * 1000).toISOString()
    }

    // In °C and hPa without units, as it always was; in another unit, converted with the unit
    // after each value.
    function lastSavedText() {
        var values = [itemStatistic.lastTemperature, itemStatistic.lastHumidity,
                      itemStatistic.lastPressure]
        if (itemUnits.temperatureUnit === "°C" && itemUnits.pressureUnit === "hPa")
            return "Temp=" + values[0].toFixed(2) + ", Humi=" + values[1].toFixed(2)
                    + ", Pressure=" + values[2].toFixed(2)
        return "Temp=" + itemUnits.reading("temperature", values[0])
                + ", Humi=" + itemUnits.reading("humidity", values[1])
                + ", Pressure=" + itemUnits.reading("pressure", values[2])
    }

    function onFeedDataFinished() {
        console.log("onFeedDataFinished")
        updateStatus()
    }

    function onExportSelected(aDest) {
        console.log("onExportSelected: " + aDest)
        targetExportPath = aDest
    }

    // Proceed and Export also go to the other sensors' stores while the box says so.
    readonly property bool allStores: itemSensors.count > 0 && itemSensors.applyToAll

    // One line of another sensor: its state, its file, its last stored minute and what waits.
    function sensorLine(aSensor) {
        var saved = aSensor.lastSaved > 0
                ? "last saved " + Qt.formatDateTime(new Date(aSensor.lastSaved * 1000),
                                                    "d MMM hh:mm")
                : "nothing saved yet"
        return aSensor.name + ": " + aSensor.stateText + ", " + sizeText(aSensor.fileSize) + ", "
                + saved + (aSensor.waitingMinutes > 0
                           ? ", +" + aSensor.waitingMinutes + " minutes waiting" : "")
    }

    function removeOldData() {
        var choice = comboBoxRemoveDataModel.get(comboBoxRemoveDataLen.currentIndex)
        console.log("selected=" + choice.length)
        var removed = itemStatistic.removeOldData(choice.length)
        if (allStores)
            removed = itemSensors.removeOldData(choice.length) && removed
        if (removed)
            rootApp.showSystemMessage("INFO", "Statistic data removed.")
    }

    function exportData() {
        if (targetExportPath.length === 0) {
            rootApp.showSystemMessage("ERROR", "Please select path for export.")
            return
        }
        // Saved before the export, so the folder is remembered even if the export fails.
        if (itemConfig.getStringData("lastExportPath") !== targetExportPath) {
            itemConfig.setStringData("lastExportPath", targetExportPath)
            itemConfig.save()
        }
        var written = itemStatistic.exportData(targetExportPath)
        if (allStores)
            written = itemSensors.exportData(targetExportPath) && written
        if (written)
            rootApp.showSystemMessage("INFO", "Export done.")
    }

    title: qsTr("Statistic")

    header: TitleBar {
        objectName: "titleBarStatistic"
        titleText: rootPage.title
        leftButtonVisible: true
        leftButtonIconSource: "qrc:/assets/back-arrow.svg"
        onLeftButtonClicked: navStack.pop()
        rightButtonVisible: true
        rightButtonIconSource: "qrc:/assets/chart-history.svg"
        onRightButtonClicked: navStack.push(pageHistory)
    }

    ListModel {
        id: comboBoxRemoveDataModel
        objectName: "comboBoxRemoveDataModel"
        ListElement { text: "All"; length: -1 }
        ListElement { text: "1 days ago"; length: 24 }
        ListElement { text: "7 days ago"; length: 168 }
    }

    // With several stores the page may not fit: it scrolls then.
    Flickable {
        id: viewStatistic
        objectName: "viewStatistic"
        anchors.fill: parent
        anchors.margins: 10
        contentHeight: boxStatistic.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: boxStatistic
            width: viewStatistic.width
            spacing: 10

            LabeledText { id: textDatabaseStatus; objectName: "textDatabaseStatus"; labelText: "DB status:" }
            LabeledText { id: textDatabaseFilename; objectName: "textDatabaseFilename"; labelText: "DB filename:" }
            LabeledText { id: textDatabaseFileSize; objectName: "textDatabaseFileSize"; labelText: "DB file size:" }
            HorizontalLine {}
            LabeledText { id: textAveragingPeriod; objectName: "textAveragingPeriod"; labelText: "Averaging Period:" }
            LabeledText { id: textAvgDataCount; objectName: "textAvgDataCount"; labelText: "Data count:" }
            LabeledText { id: textLastSavedData; objectName: "textLastSavedData"; labelText: "Last saved:" }
            LabeledText { id: textLastSavedTimestamp; objectName: "textLastSavedTimestamp"; labelText: " " }
            HorizontalLine {}

            Column {
                objectName: "boxOtherStores"
                anchors.left: parent.left
                anchors.right: parent.right
                visible: itemSensors.count > 0
                spacing: 4

                Repeater {
                    model: itemSensors

                    Label {
                        objectName: "textStore_" + model.key
                        width: parent.width
                        elide: Text.ElideRight
                        text: rootPage.sensorLine(model)
                    }
                }

                CheckBox {
                    objectName: "checkBoxAllStores"
                    text: qsTr("Also the other sensors")
                    checked: itemSensors.applyToAll
                    onToggled: itemSensors.applyToAll = checked
                }
            }

            HorizontalLine { visible: itemSensors.count > 0 }

            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                height: boxRemoveOldData.height

                Row {
                    id: boxRemoveOldData
                    spacing: 10

                    Label {
                        width: 150
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        font.bold: true
                        text: "Remove old data:"
                    }

                    ComboBox {
                        id: comboBoxRemoveDataLen
                        objectName: "comboBoxRemoveDataLen"
                        width: 200
                        anchors.verticalCenter: parent.verticalCenter
                        editable: false
                        textRole: "text"
                        model: comboBoxRemoveDataModel
                    }
                }

                Button {
                    objectName: "buttonProceed"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Proceed"
                    onClicked: rootPage.removeOldData()
                }
            }

            HorizontalLine {}

            LabeledText {
                objectName: "textExportPath"
                labelText: "Export data:"
                text: rootPage.targetExportPath
                maximumWidth: parent.width
            }

            Row {
                anchors.right: parent.right
                spacing: 10

                Button {
                    objectName: "buttonBrowse"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Browse"
                    onClicked: dialogLoader.open()
                }

                Button {
                    objectName: "buttonExport"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Export"
                    onClicked: rootPage.exportData()
                }
            }

            HorizontalLine {}
        }
    }

    // The folder dialog is loaded at the first "Browse" and reused until the page goes.
    Loader {
        id: dialogLoader
        objectName: "dialogLoader"

        function open() {
            if (status === Loader.Ready)
                item.open()
            else
                source = "DialogSelectExport.qml"
            if (rootPage.targetExportPath.length > 0)
                item.folder = item.pathToUrl(rootPage.targetExportPath)
        }

        anchors.fill: parent
        focus: true
        onLoaded: {
            item.callbackFunc = rootPage.onExportSelected
            item.open()
        }
    }

    Component.onCompleted: {
        appendMessageToLog(objectName + " created.")
        updateStatus()
        itemStatistic.feedFinishedCallback = rootPage.onFeedDataFinished
        targetExportPath = itemConfig.getStringData("lastExportPath")
    }

    Component.onDestruction: itemStatistic.feedFinishedCallback = undefined
}
