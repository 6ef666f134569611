import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0
import com.marrowfen.qml.PortList 1.0

// The statistics and settings pages inside the real main window, each test in a fresh folder.
TestCase {
    id: testCase
    name: "Pages"
    when: windowShown

    property var folder
    property var win
    property var sim

    readonly property string countPrefix: "<span style='color:red;'>"
    readonly property string countSuffix: "</span> port(s) found."

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    Component { id: simComponent; SimSensor {} }
    Component { id: portListComponent; PortList {} }
    QmlWarnings { id: warnings }
    TestPorts { id: ports }
    WindowKeys { id: keys }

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

    function inPage(aPage, aName) {
        var found = findChild(aPage, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function stack() { return child("navStack") }
    function store() { return child("itemStatistic") }
    function dialog() { return child("dialogSystemMessage") }

    function settle() {
        tryCompare(stack(), "busy", false)
        return stack().currentItem
    }

    function openStatistic() {
        mouseClick(child("buttonStatistic"))
        var page = settle()
        compare(page.objectName, "pageStatistic")
        return page
    }

    function openConfig() {
        mouseClick(inPage(child("titleBarHome"), "buttonRight"))
        var page = settle()
        compare(page.objectName, "pageConfig")
        return page
    }

    function goBack(aPage) {
        mouseClick(inPage(aPage.header, "buttonLeft"))
        settle()
        compare(stack().depth, 1)
    }

    function logTexts() {
        var model = child("listMessageLog")
        var list = []
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    function countOf(aList, aItem) {
        return aList.filter(function(aEntry) { return aEntry === aItem }).length
    }

    function savesLogged() { return countOf(logTexts(), "Config file saved.") }

    function storedConfig() { return JSON.parse(folder.readFile("Thermowisp_Desktop.conf")) }

    function writeConfig(aExportPath) {
        verify(folder.writeFile("Thermowisp_Desktop.conf", JSON.stringify(
                { "lastExportPath": aExportPath, "portDesc": "", "portName": "" })))
    }

    function expectMessage(aTitle, aText) {
        tryCompare(dialog(), "opened", true)
        compare(dialog().title, aTitle)
        compare(child("textSystemMessage").text, aText)
    }

    // One sample in each minute ending at aEnds (ascending); a last one writes the final minute.
    function writeMinutes(aEnds, aTemperature) {
        for (var i = 0; i < aEnds.length; ++i)
            store().feedData(aEnds[i] - 30, aTemperature, 40, 1000)
        store().feedData(aEnds[aEnds.length - 1] + 30, aTemperature, 40, 1000)
    }

    function timestamps(aTable) {
        return folder.tableRows(aTable).map(function(aRow) { return Number(aRow.split("|")[0]) })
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
        sim = null
    }

    // --- statistics page ---

    function test_status_of_fresh_store() {
        openWindow()
        var page = openStatistic()
        compare(inPage(page, "textDatabaseStatus").text, "Ready")
        compare(inPage(page, "textDatabaseFilename").text, "statistic.sqlite3")
        var size = inPage(page, "textDatabaseFileSize").text
        compare(size, page.sizeText(store().fileSize))
        verify(/^\d+\.\d\d KiB$/.test(size), size)
        compare(inPage(page, "textAveragingPeriod").text, "Not running.")
        compare(inPage(page, "textAvgDataCount").text, "Temp=0, Humi=0, Pressure=0")
        compare(inPage(page, "textLastSavedData").text, "Temp=NaN, Humi=NaN, Pressure=NaN")
        compare(inPage(page, "textLastSavedTimestamp").text, " ")
        verify(logTexts().indexOf("pageStatistic created.") >= 0)
        verify(store().feedFinishedCallback === page.onFeedDataFinished)
    }

    // In another unit the last saved values are converted, each followed by its unit.
    function test_last_saved_in_units() {
        openWindow()
        verify(child("itemOptions").setValue("units", { "temperature": "F", "pressure": "mmHg" }))
        var page = openStatistic()
        store().feedData(1700000005, 25, 45.25, 1013.25)
        store().feedData(1700000045, 20, 50, 1000)
        compare(inPage(page, "textLastSavedData").text,
                "Temp=77.00 °F, Humi=45.25 %RH, Pressure=760.00 mmHg")
    }

    function test_size_text_data() {
        return [
            { tag: "half MiB", mib: 0.5, text: "512.00 KiB" },
            { tag: "just below 1 MiB", mib: 0.999, text: "1022.98 KiB" },
            { tag: "exactly 1 MiB", mib: 1, text: "1.00 MiB" },
            { tag: "empty", mib: 0, text: "0.00 KiB" },
            { tag: "large", mib: 12.345, text: "12.35 MiB" },
            { tag: "no file", mib: NaN, text: "NaN MiB" }
        ]
    }

    function test_size_text(data) {
        openWindow()
        compare(openStatistic().sizeText(data.mib), data.text)
    }

    function test_status_follows_feeds() {
        openWindow()
        var page = openStatistic()
        // 1700000040 is a whole minute: 2023-11-14T22:14:00Z.
        store().feedData(1700000005, 21.5, 45.25, 1013.25)
        store().feedData(1700000010, 22.5, NaN, 1013.75)
        compare(inPage(page, "textAveragingPeriod").text, new Date(1699999981000).toTimeString()
                + " to " + new Date(1700000040000).toTimeString())
        compare(inPage(page, "textAvgDataCount").text, "Temp=2, Humi=1, Pressure=2")
        compare(inPage(page, "textLastSavedData").text, "Temp=NaN, Humi=NaN, Pressure=NaN")
        compare(inPage(page, "textLastSavedTimestamp").text, " ")

        store().feedData(1700000045, NaN, 50, NaN)
        compare(inPage(page, "textAveragingPeriod").text, new Date(1700000041000).toTimeString()
                + " to " + new Date(1700000100000).toTimeString())
        compare(inPage(page, "textAvgDataCount").text, "Temp=0, Humi=1, Pressure=0")
        compare(inPage(page, "textLastSavedData").text, "Temp=22.00, Humi=45.25, Pressure=1013.50")
        compare(inPage(page, "textLastSavedTimestamp").text, "2023-11-14T22:14:00.000Z")
        compare(inPage(page, "textDatabaseFileSize").text, page.sizeText(store().fileSize))

        // Gone with the page: later feeds reach nothing.
        goBack(page)
        tryVerify(function() { return store().feedFinishedCallback === undefined })
        store().feedData(1700000050, 20, 50, 1000)
        compare(store().avgTemperatureCount, 1)

        // A new visit shows the store as it is now.
        page = openStatistic()
        compare(inPage(page, "textAvgDataCount").text, "Temp=1, Humi=2, Pressure=1")
        compare(inPage(page, "textLastSavedTimestamp").text, "2023-11-14T22:14:00.000Z")
    }

    function test_proceed_data() {
        return [
            { tag: "All", index: 0, kept: [] },
            { tag: "1 days ago", index: 1, kept: ["recent"] },
            { tag: "7 days ago", index: 2, kept: ["threeDays", "recent"] }
        ]
    }

    function test_proceed(data) {
        openWindow()
        var now = Math.floor(Date.now() / 1000)
        var minute = function(aSeconds) { return aSeconds - aSeconds % 60 }
        var ends = {
            "tenDays": minute(now - 10 * 86400),
            "threeDays": minute(now - 3 * 86400),
            "recent": minute(now - 2 * 3600)
        }
        writeMinutes([ends.tenDays, ends.threeDays, ends.recent], 1)
        compare(timestamps("temperature_1min"), [ends.tenDays, ends.threeDays, ends.recent])

        var page = openStatistic()
        var combo = inPage(page, "comboBoxRemoveDataLen")
        compare(combo.currentIndex, 0)
        compare(combo.currentText, "All")
        combo.currentIndex = data.index
        compare(combo.currentText, data.tag)
        mouseClick(inPage(page, "buttonProceed"))
        expectMessage("INFO", "Statistic data removed.")

        var expected = data.kept.map(function(aName) { return ends[aName] })
        compare(timestamps("temperature_1min"), expected)
        compare(timestamps("humidity_1min"), expected)
        compare(timestamps("pressure_1min"), expected)
    }

    function test_export_data() {
        return [
            { tag: "no path", dir: "", make: false, title: "ERROR",
              text: "Please select path for export.", written: false },
            { tag: "missing folder", dir: "missing", make: false, title: "ERROR",
              text: "Export fail, '%1' not exist", written: false },
            { tag: "good folder", dir: "out dir", make: true, title: "INFO",
              text: "Export done.", written: true }
        ]
    }

    function test_export(data) {
        openWindow()
        writeMinutes([1700000040], -2.5)
        var path = data.dir.length > 0 ? folder.path + "/" + data.dir : ""
        if (data.make)
            verify(folder.makeDir(data.dir))
        var page = openStatistic()
        compare(page.targetExportPath, "")
        page.onExportSelected(path)
        compare(inPage(page, "textExportPath").text, path)
        var saves = savesLogged()

        mouseClick(inPage(page, "buttonExport"))
        expectMessage(data.title, data.text.replace("%1", path))
        // Any chosen path is remembered before the export runs, also when it then fails.
        compare(storedConfig().lastExportPath, path)
        compare(savesLogged(), saves + (path.length > 0 ? 1 : 0))

        var files = ["temperature_1min.csv", "humidity_1min.csv", "pressure_1min.csv"]
        for (var i = 0; i < files.length; ++i)
            compare(folder.exists(data.dir + "/" + files[i]), data.written, files[i])
        if (data.written) {
            var lines = folder.readFile(data.dir + "/temperature_1min.csv").split("\n")
            compare(lines.length, 3)
            compare(lines[0], "timestamp, avg, min, max")
            verify(/, -2\.50, -2\.50, -2\.50$/.test(lines[1]), lines[1])
            compare(lines[2], "")
        }
    }

    function test_export_remembers_changed_path_data() {
        return [
            { tag: "same path", chosen: "stored", saves: 0 },
            { tag: "new path", chosen: "other", saves: 1 }
        ]
    }

    function test_export_remembers_changed_path(data) {
        verify(folder.makeDir("stored"))
        verify(folder.makeDir("other"))
        writeConfig(folder.path + "/stored")
        openWindow()
        var page = openStatistic()
        compare(page.targetExportPath, folder.path + "/stored")
        compare(inPage(page, "textExportPath").text, folder.path + "/stored")
        page.onExportSelected(folder.path + "/" + data.chosen)
        var saves = savesLogged()

        mouseClick(inPage(page, "buttonExport"))
        expectMessage("INFO", "Export done.")
        compare(savesLogged(), saves + data.saves)
        compare(storedConfig().lastExportPath, folder.path + "/" + data.chosen)
        verify(folder.exists(data.chosen + "/pressure_1min.csv"))
    }

    function test_browse_loads_dialog_once_per_page() {
        verify(folder.makeDir("first choice"))
        verify(folder.makeDir("second #choice"))
        var stored = folder.path + "/first choice"
        writeConfig(stored)
        openWindow()
        var page = openStatistic()
        var loader = inPage(page, "dialogLoader")
        compare(loader.status, Loader.Null)

        mouseClick(inPage(page, "buttonBrowse"))
        compare(loader.status, Loader.Ready)
        var fileDialog = loader.item
        verify(fileDialog.visible)
        compare(fileDialog.title, "Please choose the destination")
        verify(fileDialog.callbackFunc === page.onExportSelected)
        // Opened at the stored folder, and that folder reads back as the same path.
        compare(fileDialog.urlToPath(fileDialog.folder), stored)

        // Cancel clears the shown path; the configuration keeps its own.
        fileDialog.rejected()
        verify(!fileDialog.visible)
        compare(page.targetExportPath, "")
        compare(inPage(page, "textExportPath").text, "")
        compare(storedConfig().lastExportPath, stored)
        mouseClick(inPage(page, "buttonExport"))
        expectMessage("ERROR", "Please select path for export.")
        // Its modal overlay takes clicks until the closing transition has ended.
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "visible", false)

        // The same dialog reopens at the current folder.
        var second = folder.path + "/second #choice"
        page.onExportSelected(second)
        mouseClick(inPage(page, "buttonBrowse"))
        verify(loader.item === fileDialog)
        verify(fileDialog.visible)
        compare(fileDialog.urlToPath(fileDialog.folder), second)
        // Accepting without picking a subfolder chooses the folder shown.
        page.targetExportPath = ""
        fileDialog.accepted()
        verify(!fileDialog.visible)
        compare(page.targetExportPath, second)

        // A new page brings its own dialog, loaded on its first "Browse".
        goBack(page)
        page = openStatistic()
        loader = inPage(page, "dialogLoader")
        compare(loader.status, Loader.Null)
        mouseClick(inPage(page, "buttonBrowse"))
        compare(loader.status, Loader.Ready)
        verify(loader.item !== fileDialog)
        loader.item.rejected()
    }

    function test_url_to_path_data() {
        return [
            { tag: "absolute", url: "file:///home/user/export", path: "/home/user/export", local: true },
            { tag: "blanks", url: "file:///tmp/my%20data/out%20dir", path: "/tmp/my data/out dir", local: true },
            { tag: "escaped", url: "file:///tmp/%C3%A9t%C3%A9%20%2350%25", path: "/tmp/été #50%", local: true },
            { tag: "root", url: "file:///", path: "/", local: true },
            { tag: "drive letter", url: "file:///C:/Users/me/My%20Docs", path: "C:/Users/me/My Docs", local: true },
            { tag: "lower drive", url: "file:///d:/x", path: "d:/x", local: true },
            { tag: "plain path", url: "/already/plain", path: "/already/plain", local: false },
            { tag: "qrc", url: "qrc://data/a%20b", path: "data/a b", local: false }
        ]
    }

    function test_url_to_path(data) {
        var component = Qt.createComponent("qrc:/qml/Normal/DialogSelectExport.qml")
        compare(component.status, Component.Ready, component.errorString())
        var fileDialog = createTemporaryObject(component, testCase)
        compare(fileDialog.urlToPath(data.url), data.path)
        // A stored local path reopens the dialog at the same folder.
        if (data.local)
            compare(fileDialog.urlToPath(fileDialog.pathToUrl(data.path)), data.path)
    }

    // --- settings page ---

    function machinePorts() {
        var list = createTemporaryObject(portListComponent, testCase)
        list.refresh()
        var ports = []
        for (var port = list.getItemAt(0); port; port = list.getItemAt(ports.length))
            ports.push({ "name": port.name, "desc": port.desc })
        return ports
    }

    function test_config_lists_machine_ports() {
        var ports = machinePorts()
        console.log("Serial ports listed here: " + ports.length)
        openWindow()
        var page = openConfig()
        var model = inPage(page, "listPort")
        compare(model.count, ports.length)
        for (var i = 0; i < ports.length; ++i) {
            compare(model.get(i).name, ports[i].name)
            compare(model.get(i).desc, ports[i].desc)
        }
        var countEntry = countPrefix + ports.length + countSuffix
        var texts = logTexts()
        compare(texts[texts.length - 2], "pageConfig created.")
        compare(texts[texts.length - 1], countEntry)

        mouseClick(inPage(page, "buttonReload"))
        compare(model.count, ports.length)
        compare(countOf(logTexts(), countEntry), countOf(texts, countEntry) + 1)
    }

    function test_test_without_port() {
        openWindow()
        var page = openConfig()
        inPage(page, "viewPortList").currentIndex = -1
        var busy = child("indicatorBusy")
        mouseClick(inPage(page, "buttonTest"))
        verify(busy.visible)
        verify(page.targetPort === null)
        tryCompare(busy, "visible", false)
        verify(!dialog().opened)
    }

    function test_test_port_data() {
        return [
            { tag: "pellion", model: "pellion", fault: "", title: "INFO",
              text: "Test success.\nPellion TH-2 V1,04 found." },
            { tag: "sarvo", model: "sarvo", fault: "", title: "INFO",
              text: "Test success.\nSarvo PTH-1 V2,00 found." },
            { tag: "silent", model: "sarvo", fault: "silent", title: "ERROR", text: "" }
        ]
    }

    function test_test_port(data) {
        sim = createTemporaryObject(simComponent, testCase)
        verify(sim.start(data.model))
        if (data.fault.length > 0)
            verify(sim.setFault(data.fault))
        openWindow()
        var page = openConfig()
        var before = folder.readFile("Thermowisp_Desktop.conf")
        var selected = win.selectedPort
        var busy = child("indicatorBusy")

        // The button picks the highlighted row; the simulated port is not a listed one, so
        // it is put in place before the delayed test runs.
        mouseClick(inPage(page, "buttonTest"))
        page.targetPort = { "name": sim.portPath, "desc": "" }
        verify(busy.visible)
        tryCompare(dialog(), "opened", true, 5000)
        var sensor = child("itemUsbSensor")
        var text = data.text
        if (text.length === 0) {
            verify(sensor.lastErrorMessage !== " ")
            verify(sensor.lastErrorMessage.length > 0)
            text = "Test fail.\n" + sensor.lastErrorMessage
        }
        expectMessage(data.title, text)
        verify(!busy.visible)
        verify(stack().currentItem === page)
        verify(win.selectedPort === selected)
        compare(folder.readFile("Thermowisp_Desktop.conf"), before)
    }

    function test_set_and_back_without_port() {
        openWindow()
        var selected = win.selectedPort
        var before = folder.readFile("Thermowisp_Desktop.conf")
        var page = openConfig()
        var saves = savesLogged()
        inPage(page, "viewPortList").currentIndex = -1
        mouseClick(inPage(page, "buttonSet"))
        verify(stack().currentItem === page)
        compare(stack().depth, 2)

        goBack(page)
        verify(win.selectedPort === selected)
        compare(savesLogged(), saves)
        compare(folder.readFile("Thermowisp_Desktop.conf"), before)
    }

    function test_set_on_row() {
        openWindow()
        var page = openConfig()
        var model = inPage(page, "listPort")
        if (model.count === 0)
            skip("this machine lists no serial port")
        var row = model.count - 1
        var name = model.get(row).name
        var desc = model.get(row).desc
        inPage(page, "viewPortList").currentIndex = row
        mouseClick(inPage(page, "buttonSet"))
        settle()
        compare(stack().depth, 1)
        // The port item outlives the page and its list.
        compare(win.selectedPort.name, name)
        compare(win.selectedPort.desc, desc)
        compare(child("textCurrentPort").text, name)
        compare(storedConfig().portName, name)
        compare(storedConfig().portDesc, desc)
    }

    // The log entry of the port count, drawn: its number in red, the rest in the log's colour.
    function test_port_count_shown_red() {
        openWindow()
        openConfig()
        child("mainLoader").item.showMessageLog(true)
        var view = child("messageLog")
        view.positionViewAtEnd()
        frames.wait(view)
        var countEntry = null
        var plainEntry = null
        for (var i = 0; i < view.contentItem.children.length; ++i) {
            var entry = view.contentItem.children[i]
            if (entry.objectName !== "textLogEntry")
                continue
            if (entry.text.indexOf("port(s) found.") >= 0)
                countEntry = entry
            else if (entry.text === "pageConfig created.")
                plainEntry = entry
        }
        verify(countEntry, "no port count in the log")
        verify(plainEntry, "no creation entry in the log")
        var image = grabImage(win.contentItem)
        verify(redPixels(image, countEntry) > 0, "the count is not drawn red")
        compare(redPixels(image, plainEntry), 0)
        compare(plainEntry.textFormat, Text.PlainText)
    }

    // Red pixels of the window image where aItem is drawn.
    function redPixels(aImage, aItem) {
        var origin = aItem.mapToItem(win.contentItem, 0, 0)
        var count = 0
        for (var x = Math.floor(origin.x); x < origin.x + aItem.width; ++x) {
            for (var y = Math.floor(origin.y); y < origin.y + aItem.height; ++y) {
                if (aImage.red(x, y) > 200 && aImage.green(x, y) < 80 && aImage.blue(x, y) < 80)
                    ++count
            }
        }
        return count
    }

    // A port item from the port list as the chosen port: the home page shows it, bound cleanly.
    function test_port_item_binds_without_warning() {
        openWindow()
        win.selectedPort = ports.make("/dev/ttyACM7", "USB sensor")
        compare(child("textCurrentPort").text, "/dev/ttyACM7")
        compare(warnings.take(), [])
    }

    function test_error_dialog_closes_only_on_ok_or_escape() {
        openWindow()
        win.showSystemMessage("ERROR", "Something failed.")
        tryCompare(dialog(), "opened", true)
        // A click meant for the page behind it leaves the error in view.
        mouseClick(win.contentItem, 20, win.height - 20)
        wait(300)
        verify(dialog().opened)
        win.requestActivate()
        tryCompare(win, "active", true)
        keys.click(win, Qt.Key_Escape)
        tryCompare(dialog(), "visible", false)

        win.showSystemMessage("ERROR", "Again.")
        tryCompare(dialog(), "opened", true)
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        tryCompare(dialog(), "visible", false)
    }

    // Long values stay inside their rows, elided in the middle; the whole text is kept.
    function test_long_values_elided() {
        var longPath = "/home/someone/projects/thermowisp-desktop/demo/a/very/long/folder/name/ttyACM-simulated"
        openWindow()
        win.selectedPort = { "name": longPath, "desc": "" }
        var port = child("textCurrentPort")
        compare(port.text, longPath)
        var value = inPage(port, "labelValue")
        verify(value.truncated)
        var start = child("buttonOpenPort")
        verify(value.mapToItem(start.parent, value.width, 0).x <= start.x,
               "the port name runs under the Start button")

        var page = openStatistic()
        page.targetExportPath = longPath + "/exports"
        var exportPath = inPage(page, "textExportPath")
        compare(exportPath.text, longPath + "/exports")
        var exportValue = inPage(exportPath, "labelValue")
        verify(exportValue.truncated)
        verify(exportValue.mapToItem(page, exportValue.width, 0).x <= page.width - 10,
               "the export path runs off the page")
    }
}
