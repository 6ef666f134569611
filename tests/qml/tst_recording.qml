import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// Recording left alone, on the real window with simulated sensors behind real pseudo-terminals:
// start on launch, the sensor pulled out and plugged in again (under the same path and under
// another one), a port that is there but silent, the Options page, and the settings page's
// list following the ports. Polls are driven with a fake clock where minutes matter.
TestCase {
    id: testCase
    name: "Recording"
    when: windowShown

    readonly property int minute: 1700000040
    readonly property string waiting: "waiting for the sensor…"

    property var folder
    property var win
    property var sim
    property real fakeMs: 0
    // The port watch looks as often as the user's: the one test that waits for the real look.
    property bool realLook: false

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    Component { id: simComponent; SimSensor {} }
    Component { id: fakePortsComponent; FakePorts {} }
    QmlWarnings { id: warnings }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function home() { return child("pageHome") }
    function dialog() { return child("dialogSystemMessage") }
    function link(aName) { return folder.path + "/" + aName }

    function logTexts() {
        var model = child("listMessageLog")
        var list = []
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    function timestamps(aTable) {
        return folder.tableRows(aTable).map(function(aRow) { return Number(aRow.split("|")[0]) })
    }

    function writeConfig(aPortName) {
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n"
                                + "    \"portName\": \"" + aPortName + "\"\n}\n"))
    }

    function writeOptions(aOptions) {
        verify(folder.writeFile("Thermowisp_Desktop.options.json", JSON.stringify(aOptions)))
    }

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        // Looks for the port more often than the user's two seconds, to keep the tests short.
        if (realLook)
            compare(child("itemPortWatch").interval, 2000)
        else
            child("itemPortWatch").interval = 100
    }

    function useFakeClock(aSeconds) {
        fakeMs = aSeconds * 1000
        home().currentTimeMs = function() { return testCase.fakeMs }
    }

    function pollAt(aSeconds) {
        fakeMs = aSeconds * 1000
        home().updateTick()
    }

    function pollRange(aFirst, aLast) {
        for (var s = aFirst; s <= aLast; s += 5)
            pollAt(s)
    }

    function closeDialog() {
        tryCompare(dialog(), "opened", true)
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "visible", false)
    }

    // Connected at aSeconds with reconnection on; one minute closed; then the sensor is pulled
    // out and the next poll fails.
    function recordThenPull(aPort, aOptions) {
        writeConfig(aPort)
        writeOptions(aOptions || { "reconnect": true })
        openWindow()
        useFakeClock(minute - 40)
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
        pollRange(minute - 35, minute + 5)
        compare(timestamps("temperature_1min"), [minute])

        sim.unplug()
        pollAt(minute + 10)
        verify(!home().portOpened)
        closeDialog()
        verify(home().watching)
        compare(child("textDevice").text, waiting)
        verify(child("buttonOpenPort").enabled)
        verify(child("buttonClosePort").enabled)
        verify(!findChild(child("titleBarHome"), "buttonRight").enabled)
        // Away for four minutes of the fake clock.
        fakeMs = (minute + 245) * 1000
    }

    // Recording goes on after the return; the minutes in between are a gap.
    function expectRecordingResumed(aPort) {
        tryCompare(home(), "portOpened", true, 5000)
        verify(!home().watching)
        compare(child("textDevice").text, "Sarvo PTH-1 V2,00")
        compare(child("textCurrentPort").text, aPort)
        var log = logTexts()
        compare(log[log.length - 1], "Sensor back on " + aPort + ", recording again.")
        verify(!dialog().opened)
        pollRange(minute + 250, minute + 305)
        var expected = [minute, minute + 60, minute + 300]
        compare(timestamps("temperature_1min"), expected)
        compare(timestamps("humidity_1min"), expected)
        compare(timestamps("pressure_1min"), expected)
        compare(folder.tableRows("temperature_1min")[2], (minute + 300) + "|21.5|21.5|21.5")
    }

    // Recording after a wait that began without a minute stored.
    function expectRecordingResumedAt(aPort) {
        tryCompare(home(), "portOpened", true, 5000)
        verify(!home().watching)
        compare(child("textDevice").text, "Sarvo PTH-1 V2,00")
        var log = logTexts()
        compare(log[log.length - 1], "Sensor back on " + aPort + ", recording again.")
    }

    function init() {
        realLook = false
        folder = createTemporaryObject(folderComponent, testCase)
        sim = createTemporaryObject(simComponent, testCase)
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
        wait(50)
        sim.unplug()
    }

    function test_back_under_the_same_path_data() {
        return [
            { tag: "watch every 100 ms", realLook: false },
            { tag: "the real look every 2 s", realLook: true }
        ]
    }

    function test_back_under_the_same_path(data) {
        realLook = data.realLook
        verify(sim.start("sarvo", link("sensor")))
        recordThenPull(link("sensor"))
        var released = Date.now()
        verify(sim.replug(link("sensor")))
        expectRecordingResumed(link("sensor"))
        console.log("recording resumed " + (Date.now() - released)
                    + " ms after the sensor came back (" + data.tag + ")")
    }

    // The error dialog of the lost sensor does not stay over a window that records again: it
    // closes itself when the sensor answers, and the log says so.
    function test_lost_sensor_dialog_goes_when_it_answers() {
        verify(sim.start("sarvo", link("sensor")))
        writeConfig(link("sensor"))
        writeOptions({ "reconnect": true })
        openWindow()
        useFakeClock(minute - 40)
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
        pollRange(minute - 35, minute + 5)
        sim.unplug()
        pollAt(minute + 10)
        verify(!home().portOpened)
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "ERROR")
        verify(sim.replug(link("sensor")))
        tryCompare(home(), "portOpened", true, 5000)
        tryCompare(dialog(), "visible", false)
        var log = logTexts()
        compare(log.slice(-2), ["Sensor back on " + link("sensor") + ", recording again.",
                                "The error message of the lost sensor was closed."])
    }

    // Start with the sensor not there: the error as always, then, with reconnecting on, the
    // wait for it that the start on launch does too.
    function test_start_waits_for_an_absent_sensor_data() {
        return [
            { tag: "reconnect on", reconnect: true },
            { tag: "reconnect off", reconnect: false }
        ]
    }

    function test_start_waits_for_an_absent_sensor(data) {
        writeConfig(link("sensor"))
        writeOptions({ "reconnect": data.reconnect })
        openWindow()
        mouseClick(child("buttonOpenPort"))
        verify(!home().portOpened)
        closeDialog()
        compare(home().watching, data.reconnect)
        compare(child("textDevice").text, data.reconnect ? waiting : " ")
        verify(sim.start("sarvo", link("sensor")))
        if (data.reconnect) {
            expectRecordingResumedAt(link("sensor"))
        } else {
            wait(500)
            verify(!home().portOpened)
        }
    }

    // The system gave the sensor another name: found by the USB serial number it had.
    function test_back_under_another_path() {
        var ports = createTemporaryObject(fakePortsComponent, testCase)
        ports.setPorts([{ "name": link("ttyACM0"), "serialNumber": "TW-0042",
                          "vendorId": 0x1234, "productId": 0x0001 }])
        verify(sim.start("sarvo", link("ttyACM0")))
        recordThenPull(link("ttyACM0"))
        ports.setPorts([])
        wait(300)
        verify(home().watching)
        verify(sim.replug(link("ttyACM1")))
        ports.setPorts([{ "name": link("ttyACM1"), "serialNumber": "TW-0042",
                          "vendorId": 0x1234, "productId": 0x0001 }])
        expectRecordingResumed(link("ttyACM1"))
        // The configuration keeps the port the user chose.
        verify(folder.readFile("Thermowisp_Desktop.conf").indexOf(link("ttyACM0")) > 0)
    }

    // Waiting looks at the sensor's path, not at the machine's whole port list, which costs a
    // walk over every serial device: the list is read again only after something changed in the
    // sensor's folder. The sensor is found all the same, under its path or another one.
    function test_waiting_reads_the_port_list_on_change_data() {
        return [
            { tag: "back under the same path", back: "ttyACM0" },
            { tag: "back under another path", back: "ttyACM1" }
        ]
    }

    function test_waiting_reads_the_port_list_on_change(data) {
        var ports = createTemporaryObject(fakePortsComponent, testCase)
        var sensor = function(aName) {
            return { "name": link(aName), "serialNumber": "TW-0042", "vendorId": 0x1234,
                     "productId": 0x0001 }
        }
        ports.setPorts([sensor("ttyACM0")])
        verify(sim.start("sarvo", link("ttyACM0")))
        recordThenPull(link("ttyACM0"))
        ports.setPorts([])
        // The looks right after the sensor went read the list; ten more with nothing changed.
        wait(500)
        var reads = ports.reads()
        wait(1000)
        compare(ports.reads(), reads, "the port list was read while no port came or went")
        verify(home().watching)
        verify(sim.replug(link(data.back)))
        ports.setPorts([sensor(data.back)])
        expectRecordingResumed(link(data.back))
    }

    // A port that is there but does not answer is tried once, not at every look: each try
    // blocks the window while it waits for the answer.
    function test_silent_port_not_retried() {
        verify(sim.start("sarvo", link("sensor")))
        recordThenPull(link("sensor"))
        var identifications = function() {
            return sim.commands().filter(function(c) { return c === "GI" }).length
        }
        var before = identifications()
        verify(sim.replug(link("sensor")))
        verify(sim.setFault("silent"))
        tryVerify(function() { return identifications() === before + 1 }, 3000)
        wait(1500)
        compare(identifications(), before + 1)
        verify(home().watching)
        verify(!home().portOpened)
        verify(!dialog().opened)

        // Gone (for longer than a look takes) and back, answering again: tried, and recording
        // resumes.
        verify(sim.setFault("none"))
        sim.unplug()
        wait(300)
        verify(sim.replug(link("sensor")))
        expectRecordingResumed(link("sensor"))
    }

    // Stop ends the watching; the page is as after any Stop.
    function test_stop_ends_watching() {
        verify(sim.start("sarvo", link("sensor")))
        recordThenPull(link("sensor"))
        mouseClick(child("buttonClosePort"))
        verify(!home().watching)
        compare(child("textDevice").text, " ")
        verify(!child("buttonClosePort").enabled)
        verify(findChild(child("titleBarHome"), "buttonRight").enabled)
        verify(sim.replug(link("sensor")))
        wait(500)
        verify(!home().portOpened)
    }

    // Stop while waiting for the sensor ends what Stop ends in any other state: an alert that
    // a failed poll left active is over, quietly.
    function test_stop_while_waiting_ends_alerts() {
        verify(sim.start("sarvo", link("sensor")))
        recordThenPull(link("sensor"), { "reconnect": true, "alerts": [
            { "quantity": "temperature", "above": 10, "enabled": true, "forSeconds": 0 }] })
        verify(child("itemAlerts").temperatureActive)
        // Publishing switched on while waiting: the connection tries a port where no broker
        // listens, with the sensor still counted as present.
        var publisher = child("itemPublisher")
        child("itemOptions").setValue("mqtt", { "enabled": true, "host": "127.0.0.1", "port": 9 })
        tryVerify(function() { return publisher.status.indexOf("trying again") >= 0 }, 5000,
                  publisher.status)
        mouseClick(child("buttonClosePort"))
        verify(!home().watching)
        verify(!child("itemAlerts").temperatureActive)
        compare(publisher.status, "Not connected.")
    }

    function test_start_on_launch_data() {
        return [
            { tag: "sensor present", present: true },
            { tag: "sensor absent, then plugged in", present: false }
        ]
    }

    function test_start_on_launch(data) {
        writeConfig(link("sensor"))
        writeOptions({ "startRecordingOnLaunch": true, "reconnect": true })
        if (data.present)
            verify(sim.start("sarvo", link("sensor")))
        openWindow()
        if (data.present) {
            tryCompare(home(), "portOpened", true, 5000)
            compare(child("textDevice").text, "Sarvo PTH-1 V2,00")
            verify(!dialog().opened)
            return
        }
        // The usual error, and then the program waits for the sensor.
        closeDialog()
        verify(!home().portOpened)
        verify(home().watching)
        compare(child("textDevice").text, waiting)
        verify(sim.start("sarvo", link("sensor")))
        tryCompare(home(), "portOpened", true, 5000)
        var log = logTexts()
        compare(log[log.length - 1], "Sensor back on " + link("sensor") + ", recording again.")
    }

    // With the options at their defaults nothing starts, and a failed poll does not watch.
    function test_defaults_change_nothing() {
        verify(sim.start("sarvo", link("sensor")))
        writeConfig(link("sensor"))
        openWindow()
        wait(600)
        verify(!home().portOpened)
        verify(!folder.exists("Thermowisp_Desktop.options.json"))
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened)
        sim.unplug()
        tryCompare(home(), "portOpened", false, 8000)
        closeDialog()
        verify(!home().watching)
        compare(child("textDevice").text, " ")
        verify(!child("buttonClosePort").enabled)
    }

    function test_options_page() {
        openWindow()
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        var drawer = child("itemDrawer")
        tryCompare(drawer, "position", 1)
        // The entry sits between "Hide Log" and "Exit".
        var hide = child("menuHideLog"), options = child("menuOptions"), exit = child("menuExit")
        verify(hide.y < options.y && options.y < exit.y)
        compare(options.text, "Options")
        mouseClick(options)
        tryCompare(child("navStack"), "busy", false)
        // The closing menu's overlay takes the clicks until it is gone: its position reaches 0
        // a moment before the popup and its overlay are hidden.
        tryCompare(drawer, "position", 0)
        tryCompare(drawer, "visible", false)
        var page = child("navStack").currentItem
        waitForItemPolished(page)
        compare(page.objectName, "pageOptions")
        compare(findChild(page.header, "labelTitle").text, "Options")
        var launch = findChild(page, "switchStartOnLaunch")
        var reconnect = findChild(page, "switchReconnect")
        verify(!launch.checked && !reconnect.checked)
        mouseClick(reconnect)
        verify(child("itemOptions").reconnect)
        compare(JSON.parse(folder.readFile("Thermowisp_Desktop.options.json")).reconnect, true)
        mouseClick(findChild(page.header, "buttonLeft"))
        tryCompare(child("navStack"), "depth", 1)
    }

    // With "Keep recording when the window is closed" on, the menu's "Close window" and the
    // window manager's close only hide the window; recording goes on, and without a status icon
    // one line says so, once per run.
    function test_keep_recording_when_closed() {
        verify(sim.start("sarvo", link("sensor")))
        writeConfig(link("sensor"))
        writeOptions({ "reconnect": false })
        openWindow()
        useFakeClock(minute - 40)
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened)
        verify(!child("menuCloseWindow").visible)
        compare(child("itemDrawer").width, home().width * 0.2)

        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        tryCompare(child("itemDrawer"), "position", 1)
        mouseClick(child("menuOptions"))
        tryCompare(child("navStack"), "busy", false)
        tryCompare(child("itemDrawer"), "visible", false)
        var page = child("navStack").currentItem
        waitForItemPolished(page)
        mouseClick(findChild(page, "switchKeepRecording"))
        verify(child("itemOptions").keepRecordingWhenClosed)
        compare(JSON.parse(folder.readFile("Thermowisp_Desktop.options.json"))
                .keepRecordingWhenClosed, true)
        mouseClick(findChild(page.header, "buttonLeft"))
        tryCompare(child("navStack"), "depth", 1)
        tryCompare(child("navStack"), "busy", false)
        waitForItemPolished(home())

        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        tryCompare(child("itemDrawer"), "position", 1)
        var close = child("menuCloseWindow"), exit = child("menuExit")
        verify(close.visible && close.y < exit.y)
        compare(close.text, "Close window")
        // Its whole text, not cut off.
        verify(close.contentItem.implicitWidth <= close.availableWidth,
               close.contentItem.implicitWidth + " > " + close.availableWidth)
        mouseClick(close)
        tryCompare(win, "visible", false)
        var notice = "Thermowisp Desktop keeps recording with its window closed. Start it again "
            + "from the menu to show the window; Exit in its menu ends it."
        compare(logTexts().filter(function(aLine) { return aLine === notice }).length, 1)

        // Hidden, it records: a minute closes.
        pollRange(minute - 35, minute + 5)
        compare(timestamps("temperature_1min"), [minute])
        verify(home().portOpened)

        // Shown again, then closed as a window manager closes it: hidden again, said once.
        child("itemDesktop").showWindow()
        tryCompare(win, "visible", true)
        win.close()
        tryCompare(win, "visible", false)
        verify(home().portOpened)
        compare(logTexts().filter(function(aLine) { return aLine === notice }).length, 1)
    }

    // °F and inHg with a temperature offset: the home page, the chart's axes and the dew point
    // in those units, the stored minute in °C and corrected; a new offset changes the next
    // minute, not the one before, and the log says so.
    function test_units_and_offsets() {
        verify(sim.start("sarvo", link("sensor")))
        sim.setReading(25, 10, 101325)
        writeConfig(link("sensor"))
        writeOptions({ "units": { "temperature": "F", "pressure": "inHg" },
                       "calibration": { "temperature": 1, "humidity": 0, "pressure": 0 } })
        openWindow()
        useFakeClock(minute - 40)
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened)
        pollRange(minute - 35, minute + 5)
        compare(child("cellTemperature").text, "Temperature: 78.80 °F (adj.)")
        compare(child("cellHumidity").text, "Humidity: 10.00 %RH")
        compare(child("cellPressure").text, "Pressure: 29.921 inHg")
        // Of the corrected 26 °C: -8.01 °C.
        compare(child("cellDewPoint").text, "Dew point: 17.58 °F")
        compare([child("itemChart").axisY.min, child("itemChart").axisY.max], [-4, 212])
        compare(child("itemChart").axisY.labelFormat, "%.0f")
        // The offset mark widens its cell; the next cell moves over rather than under it.
        var temperature = child("cellTemperature")
        var humidity = child("cellHumidity")
        verify(temperature.implicitWidth <= temperature.width)
        verify(humidity.mapToItem(null, 0, 0).x
               >= temperature.mapToItem(null, 0, 0).x + temperature.width,
               "the humidity cell starts inside the temperature cell")
        compare([child("itemChart").axisYPressure.min, child("itemChart").axisYPressure.max], [28, 40])
        compare(folder.tableRows("temperature_1min"), [minute + "|26.0|26.0|26.0"])
        // The exported files stay in °C and hPa, whatever the page shows.
        verify(folder.makeDir("export"))
        verify(child("itemStatistic").exportData(link("export")))
        verify(folder.readFile("export/temperature_1min.csv").indexOf(", 26.00, 26.00, 26.00") > 0,
               folder.readFile("export/temperature_1min.csv"))
        verify(folder.readFile("export/pressure_1min.csv").indexOf("1013.25") > 0)

        verify(child("itemOptions").setValue("calibration",
                                             { "temperature": 0, "humidity": 0, "pressure": 0 }))
        var log = logTexts()
        compare(log[log.length - 1], "Temperature offset changed from 1.80 to 0.00 °F.")
        pollRange(minute + 10, minute + 125)
        compare(child("cellTemperature").text, "Temperature: 77.00 °F")
        // The minute of the change holds readings of both; the one before keeps its values.
        var rows = folder.tableRows("temperature_1min")
        compare(rows.length, 3)
        compare(rows[0], minute + "|26.0|26.0|26.0")
        compare(rows[1], (minute + 60) + "|25.08|25.0|26.0")
        compare(rows[2], (minute + 120) + "|25.0|25.0|25.0")
    }

    // With the defaults every reading reads as it always did, and the dew point line is there.
    function test_default_units_read_as_before() {
        verify(sim.start("sarvo", link("sensor")))
        writeConfig(link("sensor"))
        writeOptions({ "reconnect": false })
        openWindow()
        compare(child("cellTemperature").text, "Temperature: NaN °C")
        compare(child("cellDewPoint").text, "Dew point: -")
        useFakeClock(minute - 40)
        mouseClick(child("buttonOpenPort"))
        pollAt(minute - 35)
        compare(child("cellTemperature").text, "Temperature: 21.50 °C")
        compare(child("cellHumidity").text, "Humidity: 45.25 %RH")
        compare(child("cellPressure").text, "Pressure: 1013.2500 hPa")
        compare([child("itemChart").axisY.min, child("itemChart").axisY.max], [-20, 100])
        compare(child("itemChart").axisY.labelFormat, "")
        compare([child("itemChart").axisYPressure.min, child("itemChart").axisYPressure.max], [950, 1250])
    }

    // A port plugged in while the settings page is open shows up without a click, and the
    // highlighted row stays on its port.
    function test_settings_list_follows_ports() {
        var ports = createTemporaryObject(fakePortsComponent, testCase)
        ports.setPorts([{ "name": "ttyACM0", "description": "Sensor" }])
        openWindow()
        mouseClick(findChild(child("titleBarHome"), "buttonRight"))
        tryCompare(child("navStack"), "busy", false)
        var list = child("listPort")
        compare(list.count, 1)
        child("viewPortList").currentIndex = 0
        ports.setPorts([{ "name": "ttyACM3", "description": "New" },
                        { "name": "ttyACM0", "description": "Sensor" }])
        tryCompare(list, "count", 2, 5000)
        compare(list.get(0).name, "ttyACM3")
        compare(child("viewPortList").currentIndex, 1)
        var log = logTexts()
        compare(log[log.length - 1], "<span style='color:red;'>2</span> port(s) found.")
        // Set takes the highlighted port; the list is no longer refreshed under it.
        mouseClick(child("buttonSet"))
        tryCompare(child("navStack"), "depth", 1)
        compare(win.selectedPort.name, "ttyACM0")
        wait(2500)
        compare(win.selectedPort.name, "ttyACM0")
        compare(child("textCurrentPort").text, "ttyACM0")
    }
}
