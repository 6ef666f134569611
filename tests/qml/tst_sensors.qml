import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// Other sensors beside the main one, on the real window with simulated sensors behind real
// pseudo-terminals: adding one on the Options page, naming, switching off and removing it, the
// strip under the home page and its way to the sensor's history, the statistics page's lines and
// its "Also the other sensors", the settings page and Start around a port another sensor holds,
// and a window without them that shows nothing new but the Options section. The other sensors
// are polled by the test (pollAllNow), the main one with a fake clock where it matters.
TestCase {
    id: testCase
    name: "Sensors"
    when: windowShown

    readonly property string optionsFile: "Thermowisp_Desktop.options.json"
    readonly property int longAgo: 1700000040

    property var folder
    property var win
    property var mainSim
    property var cellarSim
    property real fakeMs: 0
    // The end of a minute an hour before the test: the other sensor's minutes lie after it, in
    // the History page's range.
    property int minute: 0

    Component { id: folderComponent; TestFolder {} }
    Component { id: simComponent; SimSensor {} }
    Component { id: fakePortsComponent; FakePorts {} }
    Component { id: holdComponent; DatabaseHold {} }
    StoreRetries { id: retries }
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
    function dialog() { return child("dialogSystemMessage") }
    function stored() { return JSON.parse(folder.readFile(optionsFile)) }
    function cellarRows(aTable) {
        return folder.tableRows(aTable, "sensors/cellar/statistic.sqlite3")
    }

    function logTexts() {
        var model = child("listMessageLog")
        var list = []
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    function writeConfig(aPortName) {
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                JSON.stringify({ "lastExportPath": "", "portDesc": "Simulated",
                                                 "portName": aPortName })))
    }

    function cellar(aPort) {
        return { "sensors": { "others": [{ "key": "cellar", "name": "Cellar", "port": aPort }] } }
    }

    // aOptions: the options file, none when undefined.
    function openWindow(aOptions) {
        if (aOptions !== undefined)
            verify(folder.writeFile(optionsFile, JSON.stringify(aOptions)))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        sensors().autoPoll = false
        // The main sensor polls only when the test says.
        fakeMs = longAgo * 1000
        home().currentTimeMs = function() { return testCase.fakeMs }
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

    // Replaces the field's text by typing and confirms with Return.
    function typeInto(aField, aText) {
        mouseClick(aField)
        verify(aField.activeFocus, aField.objectName + " did not take the focus")
        aField.selectAll()
        keys.type(win, aText)
        keys.click(win, Qt.Key_Return)
    }

    function closeDialog(aText) {
        tryCompare(dialog(), "opened", true)
        compare(child("textSystemMessage").text, aText)
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "visible", false)
    }

    function startCellar() {
        verify(cellarSim.start("pellion-sht30", link("cellar")))
        cellarSim.setReading(12, 80, NaN)
    }

    // Start, then two minutes of the other sensor's readings: minute and minute + 60 stored.
    function recordTwoMinutes() {
        mouseClick(child("buttonOpenPort"))
        tryVerify(function() { return sensors().anyRecording }, 5000)
        for (var t = minute - 55; t <= minute + 65; t += 30)
            sensors().pollAllNow(t)
        compare(cellarRows("temperature_1min"), [minute + "|12.0|12.0|12.0",
                                                 (minute + 60) + "|12.0|12.0|12.0"])
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
        mainSim = createTemporaryObject(simComponent, testCase)
        cellarSim = createTemporaryObject(simComponent, testCase)
        minute = Math.floor(Date.now() / 60000) * 60 - 3600
        verify(mainSim.start("sarvo", link("sensor")))
        writeConfig(link("sensor"))
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
        wait(50)
    }

    // Without a "sensors" key the window is the one it was: no strip, no selector, no lines, no
    // new file; only the Options page has its Sensors section, at the end.
    function test_nothing_new_without_sensors() {
        openWindow()
        verify(!child("loaderSensorStrip").active)
        compare(stack().y + stack().height, child("blockLog").y)
        verify(!child("buttonClosePort").enabled)
        compare(child("itemDesktop").toolTip, "Thermowisp Desktop: Stopped")
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened)
        compare(child("itemDesktop").toolTip, "Thermowisp Desktop: Recording\nNo reading yet")

        mouseClick(child("buttonStatistic"))
        var statistic = settle()
        verify(!inItem(statistic, "boxOtherStores").visible)
        mouseClick(inItem(statistic.header, "buttonRight"))
        var history = settle()
        verify(!inItem(history, "comboBoxSensor").visible)
        compare(inItem(history, "comboBoxRange").width, 180)
        compare(history.store, child("itemStatistic"))
        back(back(history))
        mouseClick(child("buttonClosePort"))

        var options = openOptions()
        var section = inItem(options, "sensorsOptions")
        var last = inItem(options, "publishOptions")
        verify(section.visible)
        verify(section.y > last.y + last.height)
        compare(section.y + section.height, section.parent.height)
        verify(!inItem(section, "textMainOnly").visible)
        compare(inItem(section, "fieldMainName").text, sensors().mainName)
        verify(sensors().mainName !== "")
        back(options)
        verify(!folder.exists(optionsFile) || stored().sensors === undefined)
        verify(!folder.exists("sensors"))
    }

    // Added through the dialog on a port typed by hand, named, refused a name another sensor
    // has, switched off and removed: the options file follows each step, the folder stays.
    function test_add_rename_switch_off_remove() {
        startCellar()
        openWindow({})
        var page = openOptions()
        var section = inItem(page, "sensorsOptions")
        var add = inItem(section, "buttonAddSensor")
        reveal(page, add)
        mouseClick(add)
        var dialogAdd = inItem(section, "loaderAddSensor").item
        tryCompare(dialogAdd, "opened", true)
        var fieldPort = inItem(dialogAdd.contentItem, "fieldAddPort")
        mouseClick(fieldPort)
        keys.type(win, link("cellar"))
        verify(!inItem(dialogAdd.contentItem, "buttonAdd").enabled)
        mouseClick(inItem(dialogAdd.contentItem, "buttonProbe"))
        tryVerify(function() { return dialogAdd.probeOk }, 5000, dialogAdd.problem)
        compare(inItem(dialogAdd.contentItem, "textProbe").text,
                "Pellion SHT30 answers on " + link("cellar") + ".")
        mouseClick(inItem(dialogAdd.contentItem, "buttonAdd"))
        tryCompare(dialogAdd, "visible", false)
        compare(sensors().count, 1)
        var entry = stored().sensors.others[0]
        compare(entry.port, link("cellar"))
        var key = entry.key
        var name = entry.name
        verify(logTexts().indexOf(name + ": added on " + link("cellar") + ".") >= 0,
               logTexts().join("\n"))
        verify(inItem(section, "textMainOnly").visible)

        var row = inItem(section, "rowSensor_" + key)
        var field = inItem(row, "fieldSensorName")
        compare(field.text, name)
        reveal(page, field)
        typeInto(field, "Cellar")
        compare(stored().sensors.others[0].name, "Cellar")
        compare(field.text, "Cellar")
        verify(!inItem(row, "problemSensorName").visible)

        // The main sensor's name, in other letters: refused, with the reason; nothing written.
        compare(sensors().mainName, "Sensor (sensor)")
        typeInto(field, "SENSOR (SENSOR)")
        var problem = inItem(row, "problemSensorName")
        verify(problem.visible)
        compare(problem.text, "Name: the name \"SENSOR (SENSOR)\" is already another sensor's")
        compare(field.text, "SENSOR (SENSOR)")
        compare(stored().sensors.others[0].name, "Cellar")
        // And the other way round, on the main sensor's field.
        var mainField = inItem(section, "fieldMainName")
        reveal(page, mainField)
        typeInto(mainField, "cellar")
        var mainProblem = inItem(section, "problemMainName")
        verify(mainProblem.visible)
        compare(mainProblem.text,
                "Main sensor's name: the name \"cellar\" is already another sensor's")
        compare(stored().sensors.main.name, undefined)
        typeInto(mainField, "Hall")
        verify(!mainProblem.visible)
        compare(stored().sensors.main.name, "Hall")
        compare(sensors().mainName, "Hall")

        var onOff = inItem(row, "switchSensor")
        verify(onOff.checked)
        mouseClick(onOff)
        compare(stored().sensors.others[0].enabled, false)
        compare(inItem(row, "textSensorState").text, "switched off")

        var removed = "Cellar: removed; its data stay in " + folder.path + "/sensors/" + key + "."
        mouseClick(inItem(row, "buttonRemoveSensor"))
        compare(sensors().count, 0)
        var text = inItem(section, "textRemoved")
        verify(text.visible)
        compare(text.text, removed)
        verify(logTexts().indexOf(removed) >= 0)
        compare(stored().sensors.others, [])
        verify(folder.exists("sensors/" + key))
        verify(!inItem(section, "textMainOnly").visible)
    }

    // The dialog lists only ports that neither the main sensor nor another sensor has; a port
    // that does not answer cannot be added, and says why.
    function test_add_offers_free_ports_only() {
        var ports = createTemporaryObject(fakePortsComponent, testCase)
        ports.setPorts([{ "name": "ttyACM0" }, { "name": "ttyACM3", "description": "Free" },
                        { "name": "ttyACM7" }])
        writeConfig("ttyACM0")
        openWindow(cellar("ttyACM7"))
        var page = openOptions()
        var section = inItem(page, "sensorsOptions")
        var add = inItem(section, "buttonAddSensor")
        reveal(page, add)
        mouseClick(add)
        var dialogAdd = inItem(section, "loaderAddSensor").item
        tryCompare(dialogAdd, "opened", true)
        var list = inItem(dialogAdd.contentItem, "viewFreePorts")
        compare(list.count, 1)
        compare(list.model.get(0).name, "ttyACM3")
        waitForItemPolished(list)
        mouseClick(list.itemAtIndex(0))
        compare(inItem(dialogAdd.contentItem, "fieldAddPort").text, "ttyACM3")
        mouseClick(inItem(dialogAdd.contentItem, "buttonProbe"))
        tryCompare(dialogAdd, "probing", false, 5000)
        verify(!dialogAdd.probeOk)
        var problem = inItem(dialogAdd.contentItem, "textAddProblem")
        verify(problem.visible)
        verify(problem.text !== "")
        verify(!inItem(dialogAdd.contentItem, "buttonAdd").enabled)
        mouseClick(dialogAdd.footer.standardButton(Dialog.Cancel))
        tryCompare(dialogAdd, "visible", false)
        compare(sensors().count, 1)
    }

    // Eight other sensors are the most: Add is off, and the page says why.
    function test_at_most_eight() {
        var others = []
        for (var i = 0; i < 8; ++i)
            others.push({ "key": "s" + i, "name": "Sensor " + i, "port": "ttyACM" + (10 + i) })
        openWindow({ "sensors": { "others": others } })
        var section = inItem(openOptions(), "sensorsOptions")
        compare(sensors().count, 8)
        verify(!inItem(section, "buttonAddSensor").enabled)
        var limit = inItem(section, "textSensorLimit")
        verify(limit.visible)
        compare(limit.text, "At most 8 other sensors; remove one to add another.")
    }

    // With another sensor a strip of its tile lies between the home page and the log, only on
    // the home page; a click on the tile opens its history, where the selector goes back to the
    // main sensor's.
    function test_strip_and_its_history() {
        startCellar()
        openWindow(cellar(link("cellar")))
        var loader = child("loaderSensorStrip")
        verify(loader.active)
        compare(loader.item.height, 48)
        compare(stack().y + stack().height, loader.y)
        compare(loader.y + loader.height, child("blockLog").y)
        var tile = inItem(loader.item, "tileSensor_cellar")
        compare(inItem(tile, "labelName").text, "Cellar")
        verify(inItem(tile, "labelState").visible)
        compare(inItem(tile, "labelState").text, "stopped")
        compare(inItem(tile, "labelReading").text, "–  –")

        recordTwoMinutes()
        verify(home().portOpened)
        verify(!inItem(tile, "labelState").visible)
        compare(inItem(tile, "labelReading").text, "12.00 °C  80.00 %RH")
        // In the chosen units, shown again when they change.
        verify(child("itemOptions").setValue("units", { "temperature": "F", "pressure": "hPa" }))
        compare(inItem(tile, "labelReading").text, "53.60 °F  80.00 %RH")
        verify(child("itemOptions").setValue("units", { "temperature": "C", "pressure": "hPa" }))
        var tip = child("itemDesktop").toolTip
        verify(tip.indexOf("Thermowisp Desktop: Recording\n") === 0, tip)
        verify(tip.indexOf("\nCellar: 12.00 °C, 80.00 %RH") > 0, tip)

        mouseClick(tile)
        var page = settle()
        compare(page.objectName, "pageHistory")
        verify(!loader.active)
        compare(stack().y + stack().height, child("blockLog").y)
        var selector = inItem(page, "comboBoxSensor")
        verify(selector.visible)
        compare(selector.currentText, "Cellar")
        compare(page.store, sensors().store("cellar"))
        tryVerify(function() { return !page.loading && !page.settling })
        compare(inItem(page, "textStored").text.indexOf("2 of "), 0)

        mouseClick(selector)
        tryCompare(selector.popup, "opened", true)
        waitForItemPolished(selector.popup.contentItem)
        // The main sensor, Cellar and, last, Compare.
        compare(selector.count, 3)
        compare(selector.textAt(2), "Compare")
        mouseClick(selector.popup.contentItem.itemAtIndex(0))
        tryCompare(selector.popup, "visible", false)
        compare(selector.currentText, sensors().mainName)
        compare(page.store, child("itemStatistic"))
        tryVerify(function() { return !page.loading && !page.settling })
        verify(inItem(page, "textEmpty").visible)

        back(page)
        tryVerify(function() { return loader.active })
        compare(stack().y + stack().height, loader.y)
    }

    // Under the main store's figures one line per other store; "Also the other sensors" takes
    // Proceed and Export to them.
    function test_statistics_lines_and_all_stores_data() {
        return [
            { tag: "the main store only", all: false },
            { tag: "also the other sensors", all: true }
        ]
    }

    function test_statistics_lines_and_all_stores(data) {
        startCellar()
        openWindow(cellar(link("cellar")))
        recordTwoMinutes()
        mouseClick(child("buttonStatistic"))
        var page = settle()
        var line = inItem(page, "textStore_cellar").text
        var saved = ", last saved " + Qt.formatDateTime(new Date((minute + 60) * 1000),
                                                        "d MMM hh:mm")
        compare(line.indexOf("Cellar: recording, "), 0)
        compare(line.substring(line.length - saved.length), saved)
        var box = inItem(page, "checkBoxAllStores")
        verify(box.visible)
        verify(!box.checked)
        if (data.all) {
            mouseClick(box)
            verify(sensors().applyToAll)
            compare(stored().sensors.applyToAll, true)
        }

        verify(folder.makeDir("export"))
        page.targetExportPath = link("export")
        mouseClick(inItem(page, "buttonExport"))
        closeDialog("Export done.")
        verify(folder.exists("export/temperature_1min.csv"))
        compare(folder.exists("export/Cellar/temperature_1min.csv"), data.all)

        inItem(page, "comboBoxRemoveDataLen").currentIndex = 0
        mouseClick(inItem(page, "buttonProceed"))
        closeDialog("Statistic data removed.")
        compare(cellarRows("temperature_1min").length, data.all ? 0 : 2)
    }

    // Minutes that another program's lock holds back show on the sensor's line until written.
    function test_statistics_line_of_waiting_minutes() {
        startCellar()
        openWindow(cellar(link("cellar")))
        recordTwoMinutes()
        var hold = createTemporaryObject(holdComponent, testCase)
        verify(hold.take(link("sensors/cellar/statistic.sqlite3")))
        sensors().setRetryInterval("cellar", 100)
        for (var t = minute + 95; t <= minute + 125; t += 30)
            sensors().pollAllNow(t)
        // As the main store's, the close that met the lock says so, named.
        closeDialog("Cellar: CStatistic save error. database is locked")
        mouseClick(child("buttonStatistic"))
        var page = settle()
        var line = inItem(page, "textStore_cellar")
        compare(line.text.substring(line.text.length - 20), ", +1 minutes waiting")
        hold.release()
        tryVerify(function() { return line.text.indexOf("waiting") < 0 }, 5000, line.text)
        compare(cellarRows("temperature_1min").length, 3)
    }

    // The settings page does not test a port another sensor records; Set asks first and, told
    // yes, switches that sensor off.
    function test_settings_page_and_a_held_port_data() {
        return [
            { tag: "yes", yes: true },
            { tag: "no", yes: false }
        ]
    }

    function test_settings_page_and_a_held_port(data) {
        var ports = createTemporaryObject(fakePortsComponent, testCase)
        ports.setPorts([{ "name": "ttyACM7", "description": "Cellar's" }])
        openWindow(cellar("ttyACM7"))
        mouseClick(findChild(child("titleBarHome"), "buttonRight"))
        var page = settle()
        compare(page.objectName, "pageConfig")
        child("viewPortList").currentIndex = 0
        mouseClick(child("buttonTest"))
        closeDialog("ttyACM7 is recorded as Cellar.")

        mouseClick(child("buttonSet"))
        var ask = child("dialogReleasePort")
        tryCompare(ask, "opened", true)
        compare(ask.text, "ttyACM7 is recorded as Cellar.\nSwitch Cellar off and record the port "
                + "as the main sensor?")
        mouseClick(ask.footer.standardButton(data.yes ? Dialog.Yes : Dialog.No))
        if (!data.yes) {
            tryCompare(ask, "visible", false)
            compare(stack().currentItem, page)
            compare(win.selectedPort.name, link("sensor"))
            compare(sensors().ownerOf("ttyACM7"), "Cellar")
            return
        }
        settle()
        compare(stack().depth, 1)
        compare(win.selectedPort.name, "ttyACM7")
        compare(sensors().ownerOf("ttyACM7"), "")
        compare(stored().sensors.others[0].enabled, false)
    }

    // The main sensor's Start skips a port another sensor records, and says so in the log
    // rather than in a dialog.
    function test_start_skips_a_held_port() {
        startCellar()
        writeConfig(link("cellar"))
        openWindow(cellar(link("cellar")))
        mouseClick(child("buttonOpenPort"))
        verify(!home().portOpened)
        verify(!dialog().opened)
        verify(logTexts().indexOf(link("cellar") + " is recorded as Cellar.") >= 0,
               logTexts().join("\n"))
        compare(child("textDevice").text, " ")
    }

    // Beside other sensors the main sensor's device is known by its place on the USB bus: a
    // device at another place on its port is closed again, with the reason; the first one
    // seen is learnt.
    function test_start_checks_the_main_device_data() {
        return [
            { tag: "another device", kept: "1-1", closed: true },
            { tag: "learnt at the first start", kept: "", closed: false }
        ]
    }

    function test_start_checks_the_main_device(data) {
        var ports = createTemporaryObject(fakePortsComponent, testCase)
        ports.setPorts([{ "name": link("sensor"), "vendorId": 0x1234, "productId": 1,
                          "location": "2-4" }])
        var options = cellar("ttyACM9")
        if (data.kept !== "")
            options.sensors.main = { "location": data.kept }
        openWindow(options)
        mouseClick(child("buttonOpenPort"))
        compare(home().portOpened, !data.closed)
        verify(!dialog().opened)
        var reason = link("sensor") + " is at the USB location 2-4, not the main sensor's 1-1: "
            + "closed."
        compare(logTexts().indexOf(reason) >= 0, data.closed)
        if (!data.closed)
            compare(stored().sensors.main.location, "2-4")
    }

    // Start and Stop act on every sensor: with the main sensor absent the other one records,
    // and Stop is there to end it.
    function test_stop_for_the_other_sensors() {
        startCellar()
        writeConfig(link("absent"))
        openWindow(cellar(link("cellar")))
        var stop = child("buttonClosePort")
        verify(!stop.enabled)
        mouseClick(child("buttonOpenPort"))
        tryCompare(dialog(), "opened", true)
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "visible", false)
        verify(!home().portOpened)
        tryVerify(function() { return sensors().anyRecording }, 5000)
        verify(stop.enabled)
        mouseClick(stop)
        verify(!sensors().active)
        verify(!stop.enabled)
        compare(inItem(child("loaderSensorStrip").item, "labelState").text, "stopped")
        verify(logTexts().indexOf(link("absent") + " closed.") < 0)
    }
}
