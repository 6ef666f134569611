import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// A whole session on the real window and the real clock: first run, restart, polls across a
// minute boundary, the statistics page, export, Stop, and a sensor pulled out mid-session.
// Driven by mouse clicks on the window; waits for the wall clock only across one minute.
TestCase {
    id: testCase
    name: "Session"
    when: windowShown

    property var folder
    property var win
    property var sim
    property var feeds: []

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    Component { id: simComponent; SimSensor {} }
    QmlWarnings { id: warnings }

    Connections {
        id: feedWatch
        target: null
        ignoreUnknownSignals: true
        function onFeedDataFinished() {
            var page = testCase.child("pageHome")
            testCase.feeds.push({ t: page.temperature, h: page.humidity, p: page.pressure,
                                  end: target.currentPeriodEnd })
            // A new value for every poll, so the averages are of real, different samples.
            var n = testCase.feeds.length
            testCase.sim.setReading(-1.5 + 0.37 * n, 40 + 1.13 * n, 100000 + 11.5 * n)
        }
    }

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
    }

    function closeWindow() {
        win.destroy()
        win = null
        wait(50)
    }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function logTexts() {
        var model = child("listMessageLog")
        var list = []
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    function fixed2(aValues) {
        var sum = 0
        for (var i = 0; i < aValues.length; ++i)
            sum += aValues[i]
        return (sum / aValues.length).toFixed(2)
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
        sim = createTemporaryObject(simComponent, testCase)
        feeds = []
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        feedWatch.target = null
        if (win)
            closeWindow()
        sim.unplug()
    }

    function test_whole_session() {
        // First run: the configuration file and the database with its three tables.
        openWindow()
        compare(folder.readFile("Thermowisp_Desktop.conf"),
                "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"\",\n    \"portName\": \"\"\n}\n")
        compare(folder.tableRows("temperature_1min"), [])
        compare(folder.tableRows("humidity_1min"), [])
        compare(folder.tableRows("pressure_1min"), [])
        closeWindow()

        // As "Set" on the settings page would store it; a restart restores the port.
        // Under a name in the test's own folder: once unplugged it stays gone, where a bare
        // /dev/pts number may come back as another test's pseudo-terminal.
        verify(sim.start("sarvo", folder.path + "/ttyACM-simulated"))
        verify(folder.makeDir("export"))
        var exportDir = folder.path + "/export"
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                "{\n    \"lastExportPath\": \"" + exportDir + "\",\n"
                                + "    \"portDesc\": \"Simulated\",\n    \"portName\": \""
                                + sim.portPath + "\"\n}\n"))
        openWindow()
        compare(win.selectedPort.name, sim.portPath)
        compare(child("textCurrentPort").text, sim.portPath)

        // Start shortly before a minute boundary.
        tryVerify(function() { var s = new Date().getSeconds(); return s >= 44 && s < 54 }, 65000)
        feedWatch.target = child("itemStatistic")
        sim.setReading(-1.5, 40, 100000)
        mouseClick(child("buttonOpenPort"))
        verify(child("pageHome").portOpened, child("itemUsbSensor").lastErrorMessage)
        compare(child("textDevice").text, "Sarvo PTH-1 V2,00")

        // The first poll of the next minute writes the rows of the finished one.
        tryVerify(function() { return child("itemStatistic").lastTimestamp !== 0 }, 30000)
        var store = child("itemStatistic")
        var minute = store.lastTimestamp
        compare(minute % 60, 0)
        var t = [], h = [], p = []
        for (var i = 0; i < feeds.length; ++i) {
            if (feeds[i].end === minute) {
                t.push(feeds[i].t)
                h.push(feeds[i].h)
                p.push(feeds[i].p)
            }
        }
        verify(t.length >= 2, "samples in the finished minute: " + t.length)
        var tRow = folder.tableRows("temperature_1min")
        compare(tRow.length, 1)
        var fields = tRow[0].split("|")
        compare(Number(fields[0]), minute)
        compare(Number(fields[1]).toFixed(2), fixed2(t))
        compare(Number(fields[2]).toFixed(2), Math.min.apply(null, t).toFixed(2))
        compare(Number(fields[3]).toFixed(2), Math.max.apply(null, t).toFixed(2))
        compare(Number(folder.tableRows("humidity_1min")[0].split("|")[1]).toFixed(2), fixed2(h))
        compare(Number(folder.tableRows("pressure_1min")[0].split("|")[1]).toFixed(2), fixed2(p))

        // The statistics page shows them while polling goes on underneath.
        mouseClick(child("buttonStatistic"))
        tryVerify(function() { return findChild(win.contentItem, "pageStatistic") !== null })
        tryCompare(child("navStack"), "busy", false)
        compare(child("textDatabaseStatus").text, "Ready")
        compare(child("textLastSavedData").text,
                "Temp=" + Number(fixed2(t)).toFixed(2) + ", Humi=" + Number(fixed2(h)).toFixed(2)
                + ", Pressure=" + Number(fixed2(p)).toFixed(2))
        compare(child("textLastSavedTimestamp").text, new Date(minute * 1000).toISOString())

        // Export into the remembered folder.
        mouseClick(child("buttonExport"))
        tryVerify(function() { return child("dialogSystemMessage").opened })
        compare(child("textSystemMessage").text, "Export done.")
        verify(folder.exists("export/temperature_1min.csv"))
        verify(folder.exists("export/humidity_1min.csv"))
        var csv = folder.readFile("export/temperature_1min.csv").split("\n")
        compare(csv[0], "timestamp, avg, min, max")
        compare(csv[1].split(", ").slice(1).join(", "),
                fixed2(t) + ", " + Math.min.apply(null, t).toFixed(2) + ", "
                + Math.max.apply(null, t).toFixed(2))
        compare(csv.length, 3)
        mouseClick(child("dialogSystemMessage").footer.standardButton(Dialog.Ok))
        tryCompare(child("dialogSystemMessage"), "visible", false)

        // Back home and Stop.
        mouseClick(findChild(child("titleBarStatistic"), "buttonLeft"))
        tryCompare(child("navStack"), "busy", false)
        tryVerify(function() { return findChild(win.contentItem, "pageStatistic") === null })
        mouseClick(child("buttonClosePort"))
        verify(!child("pageHome").portOpened)
        var log = logTexts()
        compare(log[log.length - 1], sim.portPath + " closed.")
        verify(!child("itemUsbSensor").isOpened())

        // Start again, then the sensor is pulled out: error dialog, disconnected, still running.
        mouseClick(child("buttonOpenPort"))
        verify(child("pageHome").portOpened)
        var polls = feeds.length
        tryVerify(function() { return feeds.length > polls }, 8000)
        sim.unplug()
        tryCompare(child("pageHome"), "portOpened", false, 8000)
        tryVerify(function() { return child("dialogSystemMessage").opened })
        compare(child("dialogSystemMessage").title, "ERROR")
        verify(child("textSystemMessage").text.length > 1)
        verify(child("buttonOpenPort").enabled)
        verify(isNaN(child("pageHome").temperature))
        // The window keeps working: another Start reports the missing sensor.
        mouseClick(child("dialogSystemMessage").footer.standardButton(Dialog.Ok))
        tryCompare(child("dialogSystemMessage"), "visible", false)
        mouseClick(child("buttonOpenPort"))
        verify(!child("pageHome").portOpened)
        tryVerify(function() { return child("dialogSystemMessage").opened })
    }
}
