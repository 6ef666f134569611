import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0
import Thermowisp.FaultTest 1.0

// The statistics database held locked by another process beyond the busy timeout, on the real
// window connected to a simulated sensor: while minutes close, while old rows are deleted, and
// while the application starts. The store's error reaches the user in the "ERROR" dialog, the
// window keeps polling, and once the lock is gone every minute is written. Polls are driven
// with a fake clock.
TestCase {
    id: testCase
    name: "DatabaseLock"
    when: windowShown

    // A whole minute in seconds since the epoch; the first poll is in the minute ending here.
    readonly property int minute: 1700000040
    readonly property string lockedSave: "CStatistic save error. database is locked"
    readonly property string lockedRemove: "CStatistic remove error. database is locked"
    // One wait for the lock per minute close (2 s busy timeout), with a margin; waiting for each
    // of the three rows would take 6 s.
    readonly property int lockedCloseBoundMs: 2 * 2000
    readonly property string lockedInit: "CStatistic init error. database is locked"

    property var folder
    property var win
    property var sim
    property var locker
    property real fakeMs: 0

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    Component { id: simComponent; SimSensor {} }
    Component { id: lockerComponent; DatabaseLocker {} }
    StoreRetries { id: retries }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function home() { return child("pageHome") }
    function store() { return child("itemStatistic") }
    function dialog() { return child("dialogSystemMessage") }
    function databasePath() { return folder.path + "/statistic.sqlite3" }

    function timestamps(aTable) {
        return folder.tableRows(aTable).map(function(aRow) { return Number(aRow.split("|")[0]) })
    }

    function compareTimestamps(aExpected) {
        compare(timestamps("temperature_1min"), aExpected)
        compare(timestamps("humidity_1min"), aExpected)
        compare(timestamps("pressure_1min"), aExpected)
    }

    // Opens the window on a sensor and presses Start with the page's clock at aSeconds; the
    // timer's first tick polls right away.
    function connectAt(aSeconds) {
        sim = createTemporaryObject(simComponent, testCase)
        verify(sim.start("sarvo"))
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n"
                                + "    \"portName\": \"" + sim.portPath + "\"\n}\n"))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        fakeMs = aSeconds * 1000
        home().currentTimeMs = function() { return testCase.fakeMs }
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
        tryCompare(store(), "avgTemperatureCount", 1, 3000)
    }

    // One poll of the page at aSeconds; returns how long it blocked the window, in ms.
    function pollAt(aSeconds) {
        fakeMs = aSeconds * 1000
        var started = Date.now()
        home().updateTick()
        return Date.now() - started
    }

    function pollRange(aFirst, aLast) {
        for (var s = aFirst; s <= aLast; s += 5)
            pollAt(s)
    }

    function expectError(aText) {
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "ERROR")
        compare(child("textSystemMessage").text, aText)
        closeDialog()
    }

    // Waits out the closing transition too: until it ends, the dialog's overlay takes the clicks.
    function closeDialog() {
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "visible", false)
    }

    function openStatistic() {
        mouseClick(child("buttonStatistic"))
        tryCompare(child("navStack"), "busy", false)
        var page = child("navStack").currentItem
        compare(page.objectName, "pageStatistic")
        return page
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
        locker = createTemporaryObject(lockerComponent, testCase)
    }

    function cleanup() {
        locker.release()
        if (win)
            win.destroy()
        win = null
        if (sim)
            sim.unplug()
    }

    function test_minute_closes_while_locked() {
        connectAt(minute - 40)
        pollRange(minute - 35, minute)
        compare(store().avgTemperatureCount, 9)

        verify(locker.lock(databasePath()))
        var blocked = pollAt(minute + 5)
        console.log("the poll that closed a minute into the locked database took " + blocked + " ms")
        verify(blocked < lockedCloseBoundMs, "the locked close blocked for " + blocked + " ms")
        // The user sees the store's reason; the poll itself went through and polling goes on.
        expectError(lockedSave)
        verify(home().portOpened)
        compare(home().temperature, 21.5)
        compare(store().lastTimestamp, minute)
        compare(store().currentPeriodEnd, minute + 60)
        compare(store().avgTemperatureCount, 1)

        verify(locker.release())
        pollRange(minute + 10, minute + 65)
        verify(!dialog().opened)
        verify(home().portOpened)
        // The locked minute was kept and is written before the next one.
        compareTimestamps([minute, minute + 60])
        compare(folder.tableRows("temperature_1min")[0], minute + "|21.5|21.5|21.5")
        compare(folder.tableRows("pressure_1min")[1], (minute + 60) + "|1013.25|1013.25|1013.25")
    }

    // A lock held across several minute closes: each close freezes the window for at most one
    // busy timeout, and once the lock goes every minute is stored with its own averages.
    function test_lock_across_minute_closes() {
        connectAt(minute - 40)
        pollRange(minute - 35, minute)
        verify(locker.lock(databasePath()))
        var temperatures = []
        var longest = 0
        for (var m = 0; m < 3; ++m) {
            var end = minute + 60 * m
            for (var s = end + 5; s <= end + 60; s += 5) {
                sim.setReading(10 + m, 40 + m, 100000 + 100 * m)
                longest = Math.max(longest, pollAt(s))
                if (dialog().opened)
                    closeDialog()
            }
        }
        console.log("longest freeze of a poll while locked: " + longest + " ms")
        verify(longest < lockedCloseBoundMs, "a locked close blocked for " + longest + " ms")
        compareTimestamps([])

        verify(locker.release())
        pollAt(minute + 185)
        verify(!dialog().opened)
        compareTimestamps([minute, minute + 60, minute + 120, minute + 180])
        var rows = folder.tableRows("temperature_1min")
        compare(rows[1], (minute + 60) + "|10.0|10.0|10.0")
        compare(rows[2], (minute + 120) + "|11.0|11.0|11.0")
        compare(rows[3], (minute + 180) + "|12.0|12.0|12.0")
        compare(folder.tableRows("pressure_1min")[3], (minute + 180) + "|1002.0|1002.0|1002.0")
    }

    // Another program holds the database while the application starts: the store says so once,
    // tries again with the polls, and stores as usual once the lock is gone.
    function test_locked_at_start_up() {
        verify(folder.writeFile("statistic.sqlite3", ""))
        verify(locker.lock(databasePath()))
        sim = createTemporaryObject(simComponent, testCase)
        verify(sim.start("sarvo"))
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n"
                                + "    \"portName\": \"" + sim.portPath + "\"\n}\n"))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        expectError(lockedInit)
        verify(!store().isReady)

        verify(locker.release())
        fakeMs = (minute - 40) * 1000
        home().currentTimeMs = function() { return testCase.fakeMs }
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
        tryCompare(store(), "isReady", true, 5000)
        pollRange(minute - 35, minute + 5)
        verify(!dialog().opened)
        compareTimestamps([minute])
    }

    // Export while another program holds the database: the page never says "Export done.",
    // and the files of the earlier export stay as they were.
    function test_export_while_locked() {
        connectAt(minute - 40)
        pollRange(minute - 35, minute + 5)
        compareTimestamps([minute])
        verify(folder.makeDir("export"))
        var page = openStatistic()
        page.targetExportPath = folder.path + "/export"
        mouseClick(child("buttonExport"))
        tryCompare(dialog(), "opened", true)
        compare(child("textSystemMessage").text, "Export done.")
        closeDialog()
        var earlier = folder.readFile("export/temperature_1min.csv")
        verify(earlier.split("\n").length === 3, earlier)

        verify(locker.lock(databasePath()))
        mouseClick(child("buttonExport"))
        expectError("Not exported: the database is locked by another program.")
        compare(folder.readFile("export/temperature_1min.csv"), earlier)
        compare(folder.readFile("export/humidity_1min.csv").split("\n").length, 3)
        compare(folder.readFile("export/pressure_1min.csv").split("\n").length, 3)

        // Once the lock is gone, the next export replaces them, with the minutes since.
        verify(locker.release())
        pollRange(minute + 10, minute + 65)
        mouseClick(child("buttonExport"))
        tryCompare(dialog(), "opened", true)
        compare(child("textSystemMessage").text, "Export done.")
        closeDialog()
        compare(folder.readFile("export/temperature_1min.csv").split("\n").length, 4)
    }

    function test_delete_while_locked() {
        connectAt(minute - 40)
        pollRange(minute - 35, minute + 5)
        compareTimestamps([minute])

        // "Proceed" with "All" on the statistics page, polling going on underneath.
        openStatistic()
        compare(child("comboBoxRemoveDataLen").currentText, "All")
        verify(locker.lock(databasePath()))
        mouseClick(child("buttonProceed"))
        expectError(lockedRemove)
        verify(home().portOpened)
        verify(locker.release())
        compareTimestamps([minute])

        // Polls go on, a minute closes while the page is shown, and the page follows it.
        pollRange(minute + 10, minute + 65)
        compareTimestamps([minute, minute + 60])
        compare(child("textLastSavedTimestamp").text, new Date((minute + 60) * 1000).toISOString())

        // Without the lock the same button deletes, and the next minute is written after it.
        mouseClick(child("buttonProceed"))
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "INFO")
        compare(child("textSystemMessage").text, "Statistic data removed.")
        closeDialog()
        compareTimestamps([])
        pollRange(minute + 70, minute + 125)
        compareTimestamps([minute + 120])
        verify(home().portOpened)
    }

    // Minutes kept under the lock are written after Stop, once the lock is gone, without a new
    // minute close: the tries between closes do it, silently.
    function test_kept_minutes_written_after_stop() {
        connectAt(minute - 40)
        pollRange(minute - 35, minute)
        verify(locker.lock(databasePath()))
        pollRange(minute + 5, minute + 65)
        expectError(lockedSave)
        mouseClick(child("buttonClosePort"))
        verify(!home().portOpened)
        compareTimestamps([])

        // The tries come every 15 s, and go on after Stop; here every 200 ms, by the same timer.
        compare(retries.interval(store()), 15000)
        verify(retries.scheduled(store()), "no try is due after Stop")
        retries.setInterval(store(), 200)
        verify(locker.release())
        var released = Date.now()
        tryVerify(function() { return timestamps("temperature_1min").length === 2 }, 5000,
                  "the kept minutes were not written after Stop")
        console.log("kept minutes written " + (Date.now() - released)
                    + " ms after the lock went, with no minute closing (tries every 200 ms)")
        compareTimestamps([minute, minute + 60])
        verify(!dialog().opened)
    }

    // With the History page open, a locked minute close reports the save error once and the
    // page does not query (no second wait, no history error); a query of the page that meets
    // the lock says busy on the page instead of opening the dialog.
    function test_history_open_while_locked() {
        connectAt(minute - 40)
        pollRange(minute - 35, minute + 5)
        compareTimestamps([minute])
        var statistic = openStatistic()
        mouseClick(findChild(statistic.header, "buttonRight"))
        tryCompare(child("navStack"), "busy", false)
        var page = child("navStack").currentItem
        compare(page.objectName, "pageHistory")
        // The test's minutes lie years back: only "All" shows them. Answers come from the
        // history reader's thread.
        findChild(page, "comboBoxRange").currentIndex = 3
        tryVerify(function() { return page.history.storedMinutes === 1 }, 5000)
        // Once its size has settled the page may ask once more, for the plot's width: that
        // query must be over before the lock, or it meets the lock and rightly says busy.
        tryVerify(function() { return !page.loading && !page.settling }, 5000)
        var before = page.history

        verify(locker.lock(databasePath()))
        var blocked = pollAt(minute + 65)
        verify(blocked < lockedCloseBoundMs, "the locked close blocked for " + blocked + " ms")
        expectError(lockedSave)
        wait(300)
        verify(page.history === before)
        verify(!page.busy)

        // Another range while locked: no wait, no dialog, the last answer stays with a note.
        var started = Date.now()
        findChild(page, "comboBoxRange").currentIndex = 0
        findChild(page, "comboBoxRange").currentIndex = 3
        var took = Date.now() - started
        console.log("choosing a range while locked took " + took + " ms")
        verify(took < 1000, "the page waited for the lock: " + took + " ms")
        tryCompare(page, "busy", true, 5000)
        verify(findChild(page, "textBusy").visible)
        verify(page.history === before)
        verify(!dialog().opened)

        // The lock goes: the next poll finds the page busy and queries again.
        verify(locker.release())
        pollAt(minute + 70)
        tryCompare(page, "busy", false, 5000)
        verify(!findChild(page, "textBusy").visible)
        tryVerify(function() { return page.history.storedMinutes === 1 }, 5000)
        // The kept minute is written at the next close, and the page takes it in.
        pollAt(minute + 125)
        compareTimestamps([minute, minute + 60, minute + 120])
        tryVerify(function() { return page.history.storedMinutes === 3 }, 5000)
        verify(!dialog().opened)
    }
}
