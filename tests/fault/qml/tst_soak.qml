import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0
import Thermowisp.FaultTest 1.0

// An hour of polls on the real window connected to a simulated sensor, with a fake clock that
// moves five seconds per poll: resident memory levels off, the message log stays at 100
// entries, and every one of the sixty minutes is in the database with its numbers. The
// statistics page is opened after five minutes, as a user would, and follows the polls from then
// on; memory is compared from after that warm-up to the end.
TestCase {
    id: testCase
    name: "Soak"
    when: windowShown

    // A whole minute in seconds since the epoch: the hour runs from here.
    readonly property int hourStart: 1700000040
    readonly property int pollsPerHour: 720
    readonly property int statisticPagePoll: 60
    readonly property int warmUpPolls: 120
    // Generous: the point is a level, not a figure.
    readonly property real growthBoundKiB: 20 * 1024

    property var folder
    property var win
    property var sim
    property real fakeMs: 0

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    Component { id: simComponent; SimSensor {} }
    ProcessMemory { id: memory }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function home() { return child("pageHome") }
    function store() { return child("itemStatistic") }

    // The readings of a poll at aSeconds: a base that changes every minute, plus half a unit on
    // every other poll, so a minute's average, minimum and maximum differ and the average
    // counts all twelve polls.
    function minuteIndex(aSeconds) { return Math.floor((aSeconds - hourStart - 1) / 60) }
    function temperatureOf(aIndex) { return 18 + (aIndex % 10) * 0.5 }
    function humidityOf(aIndex) { return 40 + aIndex % 20 }
    function pressureOf(aIndex) { return 1000 + aIndex * 0.25 } // hPa

    function setReadingFor(aSeconds) {
        var k = minuteIndex(aSeconds)
        var half = (aSeconds / 5) % 2 === 0 ? 0 : 0.5
        sim.setReading(temperatureOf(k) + half, humidityOf(k) + half, (pressureOf(k) + half) * 100)
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
        sim = createTemporaryObject(simComponent, testCase)
    }

    function cleanup() {
        if (win)
            win.destroy()
        win = null
        sim.unplug()
    }

    function test_hour_of_polls() {
        verify(sim.start("sarvo"))
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n"
                                + "    \"portName\": \"" + sim.portPath + "\"\n}\n"))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        var log = child("listMessageLog")

        // Start in the first poll second of the hour; the timer's first tick polls at once.
        var first = hourStart + 5
        fakeMs = first * 1000
        home().currentTimeMs = function() { return testCase.fakeMs }
        setReadingFor(first)
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
        tryCompare(store(), "avgTemperatureCount", 1, 3000)

        var started = Date.now()
        var warmKiB = -1
        var last = first
        for (var i = 1; i <= pollsPerHour; ++i) {
            last = first + 5 * i
            setReadingFor(last)
            fakeMs = last * 1000
            home().updateTick()
            verify(home().portOpened, "poll " + i + ": " + child("itemUsbSensor").lastErrorMessage)
            win.appendMessageToLog("poll at " + last)
            verify(log.count <= 100, "log holds " + log.count)
            // Let the event loop and the renderer run, as they would between real polls.
            wait(5)
            if (i === warmUpPolls)
                warmKiB = memory.residentKiB()
            if (i === statisticPagePoll) {
                mouseClick(child("buttonStatistic"))
                tryCompare(child("navStack"), "busy", false)
                compare(child("navStack").currentItem.objectName, "pageStatistic")
            }
        }
        var endKiB = memory.residentKiB()
        console.log("an hour of polls in " + (Date.now() - started) + " ms; resident "
                    + warmKiB + " KiB after warm-up, " + endKiB + " KiB at the end")

        // The last poll was the first of the next hour's minute, closing the hour's last one.
        compare(last, hourStart + 3605)
        verify(!child("dialogSystemMessage").opened)
        verify(warmKiB > 0 && endKiB > 0)
        verify(endKiB - warmKiB < growthBoundKiB,
               "resident memory grew by " + (endKiB - warmKiB) + " KiB")
        compare(log.count, 100)
        compare(log.get(99).message, "poll at " + last)
        compare(log.get(0).message, "poll at " + (last - 99 * 5))

        // Every minute of the hour, each from its twelve polls.
        var tables = ["temperature_1min", "humidity_1min", "pressure_1min"]
        var baseOf = [temperatureOf, humidityOf, pressureOf]
        for (var t = 0; t < 3; ++t) {
            var rows = folder.tableRows(tables[t])
            compare(rows.length, 60, tables[t])
            for (var k = 0; k < 60; ++k) {
                var where = tables[t] + " minute " + k
                var fields = rows[k].split("|")
                var base = baseOf[t](k)
                compare(Number(fields[0]), hourStart + 60 * (k + 1), where)
                compare(Number(fields[1]).toFixed(2), (base + 0.25).toFixed(2), where + " avg")
                compare(Number(fields[2]).toFixed(2), base.toFixed(2), where + " min")
                compare(Number(fields[3]).toFixed(2), (base + 0.5).toFixed(2), where + " max")
            }
        }
        // The statistics page followed the polls to the end.
        compare(child("textLastSavedTimestamp").text, new Date((hourStart + 3600) * 1000).toISOString())
    }
}
