import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// What each other sensor has of its own, on the real window with simulated sensors behind real
// pseudo-terminals: its calibration offsets, chosen on the Options page as the alerts' sensor
// is and marked on its tile, and its replacement by another device once it is missing. The
// other sensors are polled by the test (pollAllNow).
TestCase {
    id: testCase
    name: "PerSensor"
    when: windowShown

    readonly property string optionsFile: "Thermowisp_Desktop.options.json"
    readonly property int longAgo: 1700000040

    property var folder
    property var win
    property var mainSim
    property var cellarSim

    Component { id: folderComponent; TestFolder {} }
    Component { id: simComponent; SimSensor {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }
    WindowKeys { id: keys }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function inItem(aItem, aName) {
        var found = findChild(aItem, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function link(aName) { return folder.path + "/" + aName }
    function home() { return child("pageHome") }
    function sensors() { return child("itemSensors") }
    function stack() { return child("navStack") }
    function stored() { return JSON.parse(folder.readFile(optionsFile)) }

    function logTexts() {
        var model = child("listMessageLog")
        var list = []
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    // The main sensor's offsets, and Cellar on aPort.
    function options(aPort) {
        return { "calibration": { "temperature": 1 },
                 "sensors": { "others": [{ "key": "cellar", "name": "Cellar", "port": aPort }] } }
    }

    function openWindow(aOptions) {
        verify(folder.writeFile(optionsFile, JSON.stringify(aOptions)))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        sensors().autoPoll = false
        // The main sensor polls only when the test says.
        home().currentTimeMs = function() { return testCase.longAgo * 1000 }
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function settle() {
        tryCompare(stack(), "busy", false)
        waitForItemPolished(stack().currentItem)
        return stack().currentItem
    }

    function openOptions() {
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        var drawer = child("itemDrawer")
        tryCompare(drawer, "position", 1)
        mouseClick(child("menuOptions"))
        var page = settle()
        // The closing menu's overlay takes the clicks until it is gone.
        tryCompare(drawer, "position", 0)
        tryCompare(drawer, "visible", false)
        compare(page.objectName, "pageOptions")
        return page
    }

    function back(aPage) {
        mouseClick(inItem(aPage.header, "buttonLeft"))
        return settle()
    }

    // Scrolls the Options page so that aItem is in view, as the user would.
    function reveal(aPage, aItem) {
        var view = inItem(aPage, "viewOptions")
        var y = aItem.mapToItem(view.contentItem, 0, 0).y
        view.contentY = Math.max(0, Math.min(y - 60, view.contentHeight - view.height))
        frames.wait(win.contentItem)
    }

    function typeInto(aField, aText) {
        mouseClick(aField)
        verify(aField.activeFocus, aField.objectName + " did not take the focus")
        aField.selectAll()
        keys.type(win, aText)
        keys.click(win, Qt.Key_Return)
    }

    // Chooses entry aIndex of "Offsets for" with the pointer.
    function offsetsFor(aPage, aIndex) {
        var combo = inItem(aPage, "comboBoxOffsetsFor")
        reveal(aPage, combo)
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        waitForItemPolished(combo.popup.contentItem)
        mouseClick(combo.popup.contentItem.itemAtIndex(aIndex))
        tryCompare(combo.popup, "visible", false)
        return combo
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
        mainSim = createTemporaryObject(simComponent, testCase)
        cellarSim = createTemporaryObject(simComponent, testCase)
        verify(mainSim.start("sarvo", link("sensor")))
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                JSON.stringify({ "lastExportPath": "", "portDesc": "Simulated",
                                                 "portName": link("sensor") })))
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
        wait(50)
    }

    // Without other sensors the section is the one it was: no choice, the main's offsets.
    function test_offsets_for_only_with_other_sensors_data() {
        return [
            { tag: "without other sensors", others: false },
            { tag: "with Cellar", others: true }
        ]
    }

    function test_offsets_for_only_with_other_sensors(data) {
        var setup = options("ttyACM9")
        if (!data.others)
            delete setup.sensors
        openWindow(setup)
        var page = openOptions()
        var section = inItem(page, "calibrationOptions")
        compare(inItem(section, "offsetsFor").visible, data.others)
        compare(inItem(section, "fieldOffset_temperature").text, "1")
        if (!data.others)
            return
        var combo = inItem(section, "comboBoxOffsetsFor")
        compare(combo.count, 2)
        compare(combo.textAt(0), sensors().mainName)
        compare(combo.textAt(1), "Cellar")
        compare(combo.currentIndex, 0)
    }

    // An offset typed for Cellar is Cellar's alone: kept in its entry, named in the log, marked
    // on its tile and added to its readings; the main's stays; a value past the limit is
    // refused with the reason and never written.
    function test_offset_of_another_sensor() {
        verify(cellarSim.start("pellion-sht30", link("cellar")))
        cellarSim.setReading(12, 80, NaN)
        openWindow(options(link("cellar")))
        var page = openOptions()
        var section = inItem(page, "calibrationOptions")
        var field = inItem(section, "fieldOffset_temperature")
        offsetsFor(page, 1)
        compare(field.text, "0")
        reveal(page, field)
        typeInto(field, "2.5")
        compare(stored().sensors.others[0].calibration, { "temperature": 2.5 })
        compare(stored().calibration, { "temperature": 1 })
        compare(field.text, "2.5")
        verify(logTexts().indexOf("Cellar: Temperature offset changed from 0.00 to 2.50 °C.")
               >= 0, logTexts().join("\n"))

        var humidity = inItem(section, "fieldOffset_humidity")
        typeInto(humidity, "50")
        var problem = inItem(section, "problemOffset_humidity")
        verify(problem.visible)
        verify(problem.text.indexOf("Humidity offset: ") === 0, problem.text)
        compare(humidity.text, "50")
        compare(stored().sensors.others[0].calibration, { "temperature": 2.5 })

        // The main's fields show its own offsets again, without the refused text.
        offsetsFor(page, 0)
        compare(field.text, "1")
        compare(humidity.text, "0")
        verify(!problem.visible)
        offsetsFor(page, 1)
        compare(field.text, "2.5")
        back(page)

        var tile = inItem(child("loaderSensorStrip").item, "tileSensor_cellar")
        mouseClick(child("buttonOpenPort"))
        tryVerify(function() { return sensors().anyRecording }, 5000)
        sensors().pollAllNow(longAgo)
        tryCompare(inItem(tile, "labelReading"), "text", "14.50 °C (adj.)  80.00 %RH")
        compare(sensors().calibration("cellar").calibration.temperature, 2.5)
        verify(!sensors().calibration("cellar").adjusted("humidity"))
    }

    // "Replace with…" only on a sensor that is missing: the dialog tests the new device and
    // binds Cellar to it, which keeps its key and name, loses its offsets and records again.
    function test_replace_a_missing_sensor() {
        var setup = options(link("gone"))
        setup.sensors.others[0].calibration = { "temperature": 2 }
        openWindow(setup)
        var page = openOptions()
        var section = inItem(page, "sensorsOptions")
        var row = inItem(section, "rowSensor_cellar")
        var replace = inItem(row, "buttonReplaceSensor")
        verify(!replace.visible)
        back(page)
        // Started, it is not found (and, without "Reconnect", fails).
        mouseClick(child("buttonOpenPort"))
        var tile = inItem(child("loaderSensorStrip").item, "tileSensor_cellar")
        tryCompare(inItem(tile, "labelState"), "text", "failed", 5000)
        page = openOptions()
        section = inItem(page, "sensorsOptions")
        row = inItem(section, "rowSensor_cellar")
        replace = inItem(row, "buttonReplaceSensor")
        tryVerify(function() { return replace.visible }, 5000)
        reveal(page, replace)
        mouseClick(replace)
        var dialogReplace = inItem(section, "loaderReplaceSensor").item
        tryCompare(dialogReplace, "opened", true)
        compare(dialogReplace.title, "Replace Cellar")
        verify(!inItem(dialogReplace.contentItem, "fieldAddName").visible)
        var take = inItem(dialogReplace.contentItem, "buttonReplace")
        verify(!take.enabled)

        verify(cellarSim.start("pellion-sht30", link("cellar")))
        var fieldPort = inItem(dialogReplace.contentItem, "fieldAddPort")
        mouseClick(fieldPort)
        keys.type(win, link("cellar"))
        mouseClick(inItem(dialogReplace.contentItem, "buttonProbe"))
        tryVerify(function() { return dialogReplace.probeOk }, 5000, dialogReplace.problem)
        compare(inItem(dialogReplace.contentItem, "textProbe").text,
                "Pellion SHT30 answers on " + link("cellar") + ".")
        mouseClick(take)
        tryCompare(dialogReplace, "visible", false)

        var line = "Cellar: now the sensor on " + link("cellar") + " (was on " + link("gone")
            + "); its history continues."
        verify(logTexts().indexOf(line) >= 0, logTexts().join("\n"))
        compare(sensors().count, 1)
        var entry = stored().sensors.others[0]
        compare(entry.key, "cellar")
        compare(entry.name, "Cellar")
        compare(entry.port, link("cellar"))
        verify(!sensors().calibration("cellar").adjusted("temperature"))
        tryVerify(function() { return sensors().anyRecording }, 5000)
        tryVerify(function() { return !replace.visible })
    }

    // The dialog does not test a port that another sensor or the main one has.
    function test_replace_refuses_a_taken_port() {
        var setup = options(link("gone"))
        openWindow(setup)
        // Started, it is not found (and, without "Reconnect", fails).
        mouseClick(child("buttonOpenPort"))
        var tile = inItem(child("loaderSensorStrip").item, "tileSensor_cellar")
        tryCompare(inItem(tile, "labelState"), "text", "failed", 5000)
        var page = openOptions()
        var section = inItem(page, "sensorsOptions")
        var replace = inItem(inItem(section, "rowSensor_cellar"), "buttonReplaceSensor")
        tryVerify(function() { return replace.visible }, 5000)
        reveal(page, replace)
        mouseClick(replace)
        var dialogReplace = inItem(section, "loaderReplaceSensor").item
        tryCompare(dialogReplace, "opened", true)
        mouseClick(inItem(dialogReplace.contentItem, "fieldAddPort"))
        keys.type(win, link("sensor"))
        mouseClick(inItem(dialogReplace.contentItem, "buttonProbe"))
        tryCompare(dialogReplace, "probing", false, 5000)
        verify(!dialogReplace.probeOk)
        compare(inItem(dialogReplace.contentItem, "textAddProblem").text,
                link("sensor") + " is the main sensor's port.")
        verify(!inItem(dialogReplace.contentItem, "buttonReplace").enabled)
        mouseClick(dialogReplace.footer.standardButton(Dialog.Cancel))
        tryCompare(dialogReplace, "visible", false)
        compare(stored().sensors.others[0].port, link("gone"))
    }
}
