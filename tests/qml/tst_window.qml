import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// The real main window from the resources, each test in a fresh application folder.
TestCase {
    id: testCase
    name: "Window"
    when: windowShown

    property var folder
    property var win
    property var sim
    property real fakeMs: 0

    readonly property string firstRunFile:
        "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"\",\n    \"portName\": \"\"\n}\n"

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    Component { id: simComponent; SimSensor {} }
    QmlWarnings { id: warnings }

    function configText(aPortName) {
        return "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n    \"portName\": \""
                + aPortName + "\"\n}\n"
    }

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        return win
    }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function home() { return child("pageHome") }
    function dialog() { return child("dialogSystemMessage") }
    function logModel() { return child("listMessageLog") }

    function logTexts() {
        var list = []
        var model = logModel()
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    function startSensor(aModel) {
        sim = createTemporaryObject(simComponent, testCase)
        verify(sim.start(aModel))
        verify(folder.writeFile("Thermowisp_Desktop.conf", configText(sim.portPath)))
    }

    // Connects with the page's clock fixed in a second that is a multiple of 5.
    function connect(aModel) {
        startSensor(aModel)
        openWindow()
        fakeMs = 1700000000000
        home().currentTimeMs = function() { return testCase.fakeMs }
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
    }

    function countOf(aList, aItem) {
        var n = 0
        for (var i = 0; i < aList.length; ++i)
            if (aList[i] === aItem)
                ++n
        return n
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
        if (sim)
            sim.unplug()
    }

    function test_first_run_creates_configuration() {
        openWindow()
        compare(folder.readFile("Thermowisp_Desktop.conf"), firstRunFile)
        verify(logTexts().indexOf("Config file created.") >= 0)
        compare(win.selectedPort.name, "")
        compare(win.selectedPort.desc, "")
        verify(folder.exists("statistic.sqlite3"))
        verify(child("itemStatistic").isReady)
        compare(child("textCurrentPort").text, "")
    }

    function test_restart_restores_port() {
        verify(folder.writeFile("Thermowisp_Desktop.conf", configText("/dev/ttyACM7")))
        openWindow()
        compare(win.selectedPort.name, "/dev/ttyACM7")
        compare(win.selectedPort.desc, "Simulated")
        verify(logTexts().indexOf("Config file created.") < 0)
        verify(logTexts().indexOf("Config file loaded.") >= 0)
        compare(child("textCurrentPort").text, "/dev/ttyACM7")
    }

    function test_unreadable_configuration_leaves_no_port() {
        verify(folder.writeFile("Thermowisp_Desktop.conf", "{ not json"))
        openWindow()
        verify(win.selectedPort === undefined)
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "ERROR")
        compare(child("textSystemMessage").text, "Invalid config file.")
        compare(child("textCurrentPort").text, "?")
        // Start without a port resets and does nothing else.
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "opened", false)
        mouseClick(child("buttonOpenPort"))
        verify(!home().portOpened)
        verify(!dialog().opened)
    }

    function test_log_keeps_last_100() {
        openWindow()
        var before = logModel().count
        for (var i = 0; i < 150; ++i)
            win.appendMessageToLog("entry " + i)
        compare(logModel().count, 100)
        compare(logModel().get(99).message, "entry 149")
        compare(logModel().get(0).message, "entry 50")
        verify(before < 100)
    }

    function test_log_without_view() {
        openWindow()
        win.viewMessageLog = undefined
        for (var i = 0; i < 120; ++i)
            win.appendMessageToLog("x" + i)
        compare(logModel().count, 100)
    }

    function test_system_message_hides_busy() {
        openWindow()
        win.showBusy(true)
        verify(child("indicatorBusy").visible)
        win.showSystemMessage("First", "one")
        verify(!child("indicatorBusy").visible)
        tryCompare(dialog(), "opened", true)
        win.showSystemMessage("Second", "two")
        compare(dialog().title, "Second")
        compare(child("textSystemMessage").text, "two")
        verify(dialog().opened)
        // One OK closes it.
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "opened", false)
    }

    function test_sensor_error_only_recorded() {
        openWindow()
        var sensor = child("itemUsbSensor")
        compare(sensor.lastErrorMessage, " ")
        var count = logModel().count
        verify(!sensor.update())
        compare(sensor.lastErrorMessage, "Port not opened.")
        compare(logModel().count, count)
        verify(!dialog().opened)
    }

    function test_log_panel_show_hide() {
        openWindow()
        var stack = child("navStack")
        var full = stack.height
        var top = child("mainLoader").item
        top.showMessageLog(true)
        compare(stack.height, full - 100)
        top.showMessageLog(false)
        compare(stack.height, full)
    }

    function test_start_with_empty_port_fails() {
        openWindow()
        mouseClick(child("buttonOpenPort"))
        verify(!home().portOpened)
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "ERROR")
        compare(child("textSystemMessage").text, child("itemUsbSensor").lastErrorMessage)
        verify(child("textSystemMessage").text.indexOf(" open fail: ") === 0)
        compare(home().deviceName, " ")
    }

    function test_start_models_data() {
        return [
            { tag: "pellion", model: "pellion", pressure: false, device: "Pellion TH-2 V1,04" },
            { tag: "pellion-sht30", model: "pellion-sht30", pressure: false, device: "Pellion SHT30 V1,10" },
            { tag: "sarvo", model: "sarvo", pressure: true, device: "Sarvo PTH-1 V2,00" },
            { tag: "sarvo-v209", model: "sarvo-v209", pressure: true, device: "Sarvo PTH-1 V2,09" }
        ]
    }

    function test_start_models(data) {
        connect(data.model)
        compare(home().deviceName, data.device)
        compare(child("textDevice").text, data.device)
        verify(!child("buttonOpenPort").enabled)
        verify(child("buttonClosePort").enabled)
        verify(child("cellTemperature").visible)
        verify(child("cellHumidity").visible)
        compare(child("cellPressure").visible, data.pressure)
        compare(child("itemChart").linePressure.visible, data.pressure)
        // The visible cells fill the grid from the first cell on.
        compare(child("cellHumidity").y, child("cellTemperature").y)
        verify(child("cellHumidity").x > child("cellTemperature").x)
        // First poll right away: the fixed clock is in a multiple of 5.
        tryVerify(function() { return child("itemStatistic").avgTemperatureCount === 1 }, 3000)
    }

    function test_poll_reads_charts_and_feeds() {
        connect("sarvo")
        tryVerify(function() { return child("itemStatistic").avgPressureCount === 1 }, 3000)
        compare(home().temperature, 21.5)
        compare(home().humidity, 45.25)
        compare(home().pressure, 1013.25)
        compare(child("cellPressure").children[1].text, "Pressure: 1013.2500 hPa")
        compare(child("cellTemperature").children[1].text, "Temperature: 21.50 °C")
        var chart = child("itemChart")
        compare(chart.lineTemperature.at(60).y, 21.5)
        compare(chart.linePressure.at(60).y, 1013.25)
        compare(chart.lineTemperature.at(59).y, 0)
        compare(child("itemStatistic").currentPeriodEnd, 1700000040)

        // More ticks within the same second do not poll again.
        wait(1200)
        compare(countOf(sim.commands(), "GJSON"), 1)
        // A second that is not a multiple of 5 is skipped.
        fakeMs += 3000
        wait(1200)
        compare(countOf(sim.commands(), "GJSON"), 1)
        sim.setReading(-5.5, 50, 100000)
        fakeMs += 2000
        tryVerify(function() { return countOf(sim.commands(), "GJSON") === 2 }, 3000)
        compare(home().temperature, -5.5)
        compare(chart.lineTemperature.at(59).y, 21.5)
        compare(chart.lineTemperature.at(60).y, -5.5)
        compare(child("itemStatistic").avgTemperatureCount, 2)
    }

    function test_poll_fails_when_sensor_vanishes() {
        connect("sarvo")
        tryVerify(function() { return child("itemStatistic").avgTemperatureCount === 1 }, 3000)
        sim.unplug()
        fakeMs += 5000
        tryCompare(home(), "portOpened", false, 3000)
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, "ERROR")
        compare(child("textSystemMessage").text, child("itemUsbSensor").lastErrorMessage)
        verify(isNaN(home().temperature))
        verify(isNaN(home().pressure))
        verify(!child("itemUsbSensor").isOpened())
        compare(home().deviceName, " ")
        verify(child("cellPressure").visible)
        compare(child("itemChart").lineTemperature.at(60).y, 0)
        compare(child("itemChart").lineTemperature.at(59).y, 21.5)
        verify(child("buttonOpenPort").enabled)
    }

    function test_stop_logs_and_clears() {
        connect("pellion")
        tryVerify(function() { return child("itemStatistic").avgTemperatureCount === 1 }, 3000)
        mouseClick(child("buttonClosePort"))
        verify(!home().portOpened)
        var texts = logTexts()
        compare(texts[texts.length - 1], sim.portPath + " closed.")
        verify(isNaN(home().temperature))
        verify(child("cellPressure").visible)
        compare(child("cellTemperature").children[1].text, "Temperature: NaN °C")
        compare(child("itemStatistic").avgTemperatureCount, 0)
        verify(!child("itemUsbSensor").isOpened())
        // The chart keeps its lines until the next Start.
        compare(child("itemChart").lineTemperature.at(60).y, 21.5)
    }
}
