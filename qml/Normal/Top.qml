import QtQuick 2.11
import QtQuick.Controls 2.4

Item {
    id: rootTop

    function showMessageLog(aShow) {
        blockLog.state = aShow ? "show" : "hide"
    }

    // The other pages are compiled when first opened, not with the window; each names itself.
    readonly property string pageConfig: Qt.resolvedUrl("PageConfig.qml")
    readonly property string pageStatistic: Qt.resolvedUrl("PageStatistic.qml")
    readonly property string pageHistory: Qt.resolvedUrl("PageHistory.qml")
    readonly property string pageOptions: Qt.resolvedUrl("PageOptions.qml")
    // The History page's choices, kept for the run while the page itself comes and goes.
    property int historyQuantity: 0
    property int historyRange: 1
    // The sensor whose store the History page shows: "main" or another sensor's key.
    property string historySensor: "main"
    // The sensor whose band Compare draws, picked in its legend.
    property string historyBand: "main"

    // From a tile of the sensor strip: that sensor's history.
    function showSensorHistory(aKey) {
        historySensor = aKey
        navStack.push(pageHistory)
        showMessageLog(false)
    }

    // After the first frame their types load and stay, so that opening a page costs no more than
    // when they loaded with the window. Not on the loader thread: the put-off items load their
    // own types on this thread at the same moment.
    readonly property var pageTypes: itemDesktop.firstFrameShown
        ? [pageConfig, pageStatistic, pageHistory, pageOptions].map(function(aUrl) {
            return Qt.createComponent(aUrl)
        })
        : []

    StackView {
        id: navStack
        objectName: "navStack"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: loaderSensorStrip.active ? loaderSensorStrip.top : blockLog.top
        initialItem: pageHome
    }

    // The other sensors' readings under the home page; made only while there are any and the
    // home page is shown.
    Loader {
        id: loaderSensorStrip
        objectName: "loaderSensorStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: blockLog.top
        active: itemSensors.count > 0 && navStack.depth === 1
        source: "SensorStrip.qml"
    }

    Rectangle {
        id: blockLog
        objectName: "blockLog"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 100
        y: rootTop.height - 100
        border.width: 1
        border.color: "grey"

        ListView {
            id: messageLog
            objectName: "messageLog"
            anchors.fill: parent
            anchors.margins: 5
            model: listMessageLog
            clip: true
            // Rich text only for entries that hold markup (the count of found ports in a red
            // span): automatic format would pick styled text, which ignores the span's style.
            delegate: Text {
                objectName: "textLogEntry"
                text: message
                textFormat: /<[A-Za-z\/][^>]*>/.test(message) ? Text.RichText : Text.PlainText
            }
        }

        states: [
            State {
                name: "show"
                PropertyChanges { target: blockLog; y: rootTop.height - 100 }
            },
            State {
                name: "hide"
                PropertyChanges { target: blockLog; y: rootTop.height }
            }
        ]
    }

    Component {
        id: pageHome
        PageHome { objectName: "pageHome" }
    }

    Component.onCompleted: {
        rootApp.viewMessageLog = messageLog
        messageLog.positionViewAtEnd()
        if (!itemConfig.exists()) {
            itemConfig.setStringData("portName", "")
            itemConfig.setStringData("portDesc", "")
            itemConfig.setStringData("lastExportPath", "")
            itemConfig.save()
            appendMessageToLog("Config file created.")
        }
        if (itemConfig.load()) {
            var portName = itemConfig.getStringData("portName")
            var portDesc = itemConfig.getStringData("portDesc")
            console.log("Last port is " + portName)
            rootApp.selectedPort = { "name": portName, "desc": portDesc }
        }
        itemStatistic.init()
        itemOptions.load()
        itemSensors.load(itemOptions.value("sensors"))
        rootApp.optionsLoaded = true
        rootApp.restorePlacement()
        rootTop.showMessageLog(false)
        if (itemDesktop.headless)
            appendMessageToLog("Recording without a screen: recording starts now and waits for "
                               + "the sensor whenever it is absent or lost, whatever the options "
                               + "say.")
        // Hidden and not recording, the program would only wait unseen.
        if (itemDesktop.startHidden && !itemOptions.startRecordingOnLaunch) {
            var why = "Started with --hidden while \"Start recording when the program starts\" "
                      + "is off: the window is shown, as nothing would be recorded."
            appendMessageToLog(why)
            console.log(why)
            itemDesktop.showWindow()
        }
        if (itemOptions.startRecordingOnLaunch)
            navStack.currentItem.startOnLaunch()
    }
}
