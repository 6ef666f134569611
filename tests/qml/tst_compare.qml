import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// Compare on the History page of the real window: the main store and two other sensors' stores
// filled with known minutes before the window opens (Cellar a Pellion without pressure, Attic a
// Sarvo), their lines in the sensors' colours on one time and one value axis, the legend's
// rows, the readout's line per sensor, the band of the picked sensor, a locked store that
// holds back only its own line, and zoom and reset acting on every line.
TestCase {
    id: testCase
    name: "Compare"
    when: windowShown

    property var folder
    property var win
    // The whole minute before the test began; the planted minutes lie before it.
    property int now: 0

    readonly property var colours: ({ "main": "#40ff40", "cellar": "#ff4040",
                                      "attic": "#4080ff" })
    readonly property var names: ({ "main": "Hall", "cellar": "Cellar", "attic": "Attic" })
    readonly property var keys: ["main", "cellar", "attic"]

    Component { id: folderComponent; TestFolder {} }
    Component { id: holdComponent; DatabaseHold {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }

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

    function stack() { return child("navStack") }

    function settle() {
        tryCompare(stack(), "busy", false)
        return stack().currentItem
    }

    // The first minute of the span all three stores hold, five hours ago.
    function first() { return now - 300 * 60 }

    // aCount minutes from first() on, each with aValues, after one minute forty days ago, so
    // that every range but "All" starts before each store's first minute.
    function minutes(aCount, aValues) {
        var list = [[now - 40 * 86400].concat(aValues)]
        for (var i = 0; i < aCount; ++i)
            list.push([first() + 60 * i].concat(aValues))
        return list
    }

    function openWindow() {
        verify(folder.storeMinutes("", minutes(10, [20, 40, 1000])))
        verify(folder.storeMinutes("sensors/cellar", minutes(10, [10, 80, NaN])))
        verify(folder.storeMinutes("sensors/attic", minutes(20, [30, 50, 990])))
        var others = [
            { "key": "cellar", "name": "Cellar", "colour": colours.cellar,
              "port": folder.path + "/absent/ttyACM1", "model": "Pellion SHT30" },
            { "key": "attic", "name": "Attic", "colour": colours.attic,
              "port": folder.path + "/absent/ttyACM2", "model": "Sarvo" }
        ]
        verify(folder.writeFile("Thermowisp_Desktop.options.json", JSON.stringify({
            "sensors": { "main": { "name": names.main, "colour": colours.main },
                         "others": others } })))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
    }

    // The History page over the last 24 hours.
    function openHistory() {
        mouseClick(child("buttonStatistic"))
        var statistic = settle()
        mouseClick(inItem(statistic.header, "buttonRight"))
        var page = settle()
        compare(page.objectName, "pageHistory")
        answered(page)
        inItem(page, "comboBoxRange").currentIndex = 0
        answered(page)
        return page
    }

    function answered(aPage) {
        tryVerify(function() { return !aPage.loading && !aPage.settling })
        frames.wait(aPage)
    }

    // Chooses the selector's entry aIndex as the user does.
    function chooseSensor(aPage, aIndex) {
        var selector = inItem(aPage, "comboBoxSensor")
        mouseClick(selector)
        tryCompare(selector.popup, "opened", true)
        waitForItemPolished(selector.popup.contentItem)
        mouseClick(selector.popup.contentItem.itemAtIndex(aIndex))
        tryCompare(selector.popup, "visible", false)
        answered(aPage)
    }

    function openCompare() {
        var page = openHistory()
        var selector = inItem(page, "comboBoxSensor")
        compare(selector.count, 4)
        compare(selector.textAt(3), "Compare")
        chooseSensor(page, 3)
        compare(selector.currentText, "Compare")
        verify(page.comparing)
        return page
    }

    function series(aPage, aKey) { return inItem(aPage, "chartSeries_" + aKey) }
    function row(aPage, aKey) { return inItem(aPage, "legendRow_" + aKey) }
    function figures(aPage, aKey) { return inItem(row(aPage, aKey), "textLegendFigures").text }
    function busyShown(aPage, aKey) { return inItem(row(aPage, aKey), "textLegendBusy").visible }

    function lineValues(aChart) {
        var values = []
        for (var r = 0; r < aChart.runCount; ++r)
            values = values.concat(aChart.linePoints(r).map(function(aPoint) { return aPoint.y }))
        return values
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
        now = Math.floor(Date.now() / 60000) * 60
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
    }

    // Three lines in the sensors' colours on one axis each way, the band of the main sensor
    // only, the grid once; the legend's figures per store; one sensor again gives the page as
    // it was.
    function test_lines_of_every_store() {
        openWindow()
        var page = openCompare()
        var grid = inItem(page, "chartPlot")
        compare(grid.runCount, 0)
        var averages = { "main": 20, "cellar": 10, "attic": 30 }
        for (var i = 0; i < keys.length; ++i) {
            var chart = series(page, keys[i])
            verify(chart.visible)
            compare(String(chart.lineColor), colours[keys[i]])
            compare(chart.runCount, 1)
            var values = lineValues(chart)
            verify(values.length >= 2, keys[i])
            values.forEach(function(aValue) { compare(aValue, averages[keys[i]]) })
            // Drawn on the span and values the page lays out for all.
            compare(chart.timeFrom, grid.timeFrom)
            compare(chart.timeTo, grid.timeTo)
            compare(chart.valueMin, grid.valueMin)
            compare(chart.valueMax, grid.valueMax)
            compare(chart.valueTicks, 0)
            compare(chart.timeTicks.length, 0)
            compare(chart.bandColor.a > 0, keys[i] === "main", keys[i])
        }
        verify(grid.timeTicks.length > 0)
        verify(page.valueTicks.min < 10 && page.valueTicks.max > 30,
               page.valueTicks.min + " to " + page.valueTicks.max)
        // The day asked for, not the stores' first minutes.
        verify(Math.abs(page.history.from - (now - 86400)) <= 120, page.history.from)
        verify(!inItem(page, "boxFigures").visible)
        verify(inItem(page, "boxLegend").visible)
        compare(inItem(row(page, "main"), "textLegendName").text, "Hall")
        compare(figures(page, "main"), "mean 20.00 °C  lowest 20.00 °C  highest 20.00 °C  "
                + "10 of 1440 minutes stored")
        compare(figures(page, "cellar"), "mean 10.00 °C  lowest 10.00 °C  highest 10.00 °C  "
                + "10 of 1440 minutes stored")
        compare(figures(page, "attic"), "mean 30.00 °C  lowest 30.00 °C  highest 30.00 °C  "
                + "20 of 1440 minutes stored")
        keys.forEach(function(aKey) { verify(!busyShown(page, aKey), aKey) })

        // Another quantity: every line in it.
        inItem(page, "comboBoxQuantity").currentIndex = 1
        answered(page)
        compare(lineValues(series(page, "cellar"))[0], 80)
        compare(figures(page, "attic").indexOf("mean 50.00 %RH"), 0)

        // Back to one sensor: its own chart and figures, no legend.
        chooseSensor(page, 2)
        verify(!page.comparing)
        compare(page.store, child("itemSensors").store("attic"))
        verify(findChild(page, "chartSeries_main") === null)
        compare(inItem(page, "chartPlot").runCount, 1)
        verify(inItem(page, "boxFigures").visible)
        verify(!inItem(page, "boxLegend").visible)
        compare(inItem(page, "textStored").text, "20 of 1440 minutes stored")
    }

    // Pointing at a minute all stores hold: its span, then one line per sensor.
    function test_readout_per_sensor() {
        openWindow()
        var page = openCompare()
        var area = inItem(page, "areaPlot")
        var x = series(page, "main").xOf(first() + 4 * 60)
        mouseMove(area, x, area.height / 2)
        var box = inItem(page, "boxReadout")
        tryVerify(function() { return box.visible })
        var lines = inItem(page, "textReadout").text.split("\n")
        compare(lines.length, 4, lines.join("|"))
        verify(lines[0].indexOf(":") > 0, lines[0])
        compare(lines[1], "Hall: avg 20.00 °C   min 20.00 °C   max 20.00 °C")
        compare(lines[2], "Cellar: avg 10.00 °C   min 10.00 °C   max 10.00 °C")
        compare(lines[3], "Attic: avg 30.00 °C   min 30.00 °C   max 30.00 °C")
        // Past the main's and Cellar's minutes only Attic has data.
        mouseMove(area, series(page, "main").xOf(first() + 16 * 60), area.height / 2)
        lines = inItem(page, "textReadout").text.split("\n")
        compare(lines.slice(1), ["Hall: no data", "Cellar: no data",
                                 "Attic: avg 30.00 °C   min 30.00 °C   max 30.00 °C"])
    }

    // A click on a row draws that sensor's band; the pick stays while the page comes and goes.
    function test_band_of_the_picked_sensor() {
        openWindow()
        var page = openCompare()
        mouseClick(row(page, "cellar"))
        tryVerify(function() { return series(page, "cellar").banded })
        verify(!series(page, "main").banded)
        compare(series(page, "main").bandColor.a, 0)
        verify(series(page, "cellar").bandColor.a > 0)
        mouseClick(inItem(page.header, "buttonLeft"))
        mouseClick(inItem(settle().header, "buttonRight"))
        page = settle()
        answered(page)
        verify(page.comparing)
        verify(series(page, "cellar").banded)
        verify(!series(page, "attic").banded)
    }

    // Another program holds Attic's store: its row says busy, the other lines are drawn; once
    // free, the next answer draws it.
    function test_locked_store_holds_back_its_line_only() {
        openWindow()
        var page = openHistory()
        var hold = createTemporaryObject(holdComponent, testCase)
        verify(hold.take(folder.path + "/sensors/attic/statistic.sqlite3"))
        chooseSensor(page, 3)
        tryVerify(function() { return series(page, "attic").busy }, 5000)
        verify(busyShown(page, "attic"))
        compare(inItem(row(page, "attic"), "textLegendBusy").text, "busy")
        compare(series(page, "attic").runCount, 0)
        compare(series(page, "main").runCount, 1)
        compare(series(page, "cellar").runCount, 1)
        verify(!busyShown(page, "main"))
        verify(!busyShown(page, "cellar"))
        verify(inItem(page, "itemChart").visible)
        verify(!inItem(page, "textBusy").visible)

        hold.release()
        inItem(page, "comboBoxRange").currentIndex = 1
        answered(page)
        tryVerify(function() { return !series(page, "attic").busy }, 5000)
        compare(series(page, "attic").runCount, 1)
        verify(!busyShown(page, "attic"))
    }

    // Pressure: Cellar, a Pellion, measures none: "not measured", no line, and the value axis
    // is the others' alone.
    function test_not_measured() {
        openWindow()
        var page = openCompare()
        inItem(page, "comboBoxQuantity").currentIndex = 2
        answered(page)
        compare(figures(page, "cellar"), "not measured")
        verify(!busyShown(page, "cellar"))
        compare(series(page, "cellar").runCount, 0)
        // Pressure's figures are the longest: cut with an ellipsis at the legend's edge, not
        // beyond it.
        var mainRow = row(page, "main")
        var mainFigures = inItem(mainRow, "textLegendFigures")
        verify(mainFigures.mapToItem(mainRow, mainFigures.width, 0).x <= mainRow.width,
               mainFigures.text)
        verify(mainFigures.truncated || mainFigures.implicitWidth <= mainFigures.width)
        compare(lineValues(series(page, "main"))[0], 1000)
        compare(lineValues(series(page, "attic"))[0], 990)
        verify(page.valueTicks.min < 990 && page.valueTicks.min > 980, page.valueTicks.min)
        verify(page.valueTicks.max > 1000 && page.valueTicks.max < 1010, page.valueTicks.max)
        var area = inItem(page, "areaPlot")
        mouseMove(area, series(page, "main").xOf(first() + 4 * 60), area.height / 2)
        tryVerify(function() { return inItem(page, "boxReadout").visible })
        compare(inItem(page, "textReadout").text.split("\n")[2], "Cellar: not measured")
    }

    // A drag zooms every line into the span, Reset zoom takes them all back.
    function test_zoom_and_reset_act_on_all_lines() {
        openWindow()
        var page = openCompare()
        var area = inItem(page, "areaPlot")
        var from = series(page, "main").xOf(first() - 30 * 60)
        var to = series(page, "main").xOf(first() + 30 * 60)
        var y = area.height / 2
        mousePress(area, from, y)
        mouseMove(area, (from + to) / 2, y, -1, Qt.LeftButton)
        mouseMove(area, to, y, -1, Qt.LeftButton)
        mouseRelease(area, to, y)
        answered(page)
        verify(page.zoomed)
        var grid = inItem(page, "chartPlot")
        verify(grid.timeTo - grid.timeFrom < 2 * 3600, grid.timeTo - grid.timeFrom)
        keys.forEach(function(aKey) {
            var chart = series(page, aKey)
            compare(chart.timeFrom, grid.timeFrom)
            compare(chart.timeTo, grid.timeTo)
            verify(chart.runCount > 0, aKey)
            // Answered for the span: more buckets than the day had for its minutes.
            verify(chart.history.to - chart.history.from < 2 * 3600, aKey)
        })
        mouseClick(inItem(page, "buttonResetZoom"))
        answered(page)
        verify(!page.zoomed)
        verify(Math.abs(grid.timeFrom - (now - 86400)) <= 120, grid.timeFrom)
        keys.forEach(function(aKey) {
            compare(series(page, aKey).timeFrom, grid.timeFrom)
            verify(series(page, aKey).history.to - series(page, aKey).history.from > 86000)
        })
    }
}
