import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// The history page inside the real main window on a real store, each test in a fresh folder:
// the way there and back, ranges, quantities, gaps, the empty range and minutes stored while
// the page is open.
TestCase {
    id: testCase
    name: "History"
    when: windowShown

    property var folder
    property var win
    // The whole minute before the test began; the planted minutes lie before it.
    property int now: 0

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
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

    function settle() {
        tryCompare(stack(), "busy", false)
        return stack().currentItem
    }

    function openHistory() {
        mouseClick(child("buttonStatistic"))
        var statistic = settle()
        compare(statistic.objectName, "pageStatistic")
        mouseClick(inPage(statistic.header, "buttonRight"))
        var page = settle()
        compare(page.objectName, "pageHistory")
        answered(page)
        return page
    }

    // The page asks the store off the window's thread; this waits for the answer to be shown.
    function answered(aPage) {
        tryVerify(function() { return !aPage.loading && !aPage.settling })
        frames.wait(aPage)
    }

    function plotArea(aPage) { return inPage(aPage, "areaPlot") }

    // Drags across the plot area with the given button and modifiers.
    function drag(aPage, aFromX, aToX, aButton, aModifiers) {
        var area = plotArea(aPage)
        var y = area.height / 2
        mousePress(area, aFromX, y, aButton, aModifiers)
        mouseMove(area, (aFromX + aToX) / 2, y, -1, aButton)
        mouseMove(area, aToX, y, -1, aButton)
        mouseRelease(area, aToX, y, aButton, aModifiers)
        answered(aPage)
    }

    // One sample in each minute ending at the given times (ascending); values(i) gives the
    // temperature, humidity and pressure of the i-th. A last sample without values writes the
    // final minute; the next feed stores its own minute as a row without values.
    function storeMinutes(aEnds, aValues) {
        for (var i = 0; i < aEnds.length; ++i) {
            var v = aValues(i)
            store().feedData(aEnds[i] - 30, v[0], v[1], v[2])
        }
        store().feedData(aEnds[aEnds.length - 1] + 30, NaN, NaN, NaN)
    }

    function minutesFrom(aFirstEnd, aCount) {
        var list = []
        for (var i = 0; i < aCount; ++i)
            list.push(aFirstEnd + 60 * i)
        return list
    }

    // One minute forty days ago, so that the store began before every range but "All" (a range
    // starts no earlier than the store's first minute). Then run A ten hours ago, 20.0 rising by
    // 0.1, and run B three hours ago, 25.0 falling by 0.1 and without humidity: two runs of 30
    // minutes with seven hours between them.
    function runA() { return minutesFrom(now - 600 * 60, 30) }
    function runB() { return minutesFrom(now - 180 * 60, 30) }

    function plantTwoRuns() {
        storeMinutes([now - 40 * 86400], function(i) { return [21, 41, 1001] })
        storeMinutes(runA(), function(i) { return [20 + 0.1 * i, 40, 1000 + i] })
        storeMinutes(runB(), function(i) { return [25 - 0.1 * i, NaN, 1010] })
    }

    function chartOf(aPage) { return inPage(aPage, "chartPlot") }

    // The time axis's labels as the page shows them.
    function timeLabels(aPage) {
        var repeater = inPage(aPage, "repeaterTimeLabels")
        var list = []
        for (var i = 0; i < repeater.count; ++i)
            list.push(repeater.itemAt(i).text)
        return list
    }

    // The time labels that are shown lie wholly inside the chart's frame, not cut at its edge.
    function verifyTimeLabelsInside(aPage) {
        var repeater = inPage(aPage, "repeaterTimeLabels")
        var shown = 0
        for (var i = 0; i < repeater.count; ++i) {
            var label = repeater.itemAt(i)
            if (!label.visible)
                continue
            ++shown
            verify(label.x >= 0 && label.x + label.width <= label.parent.width,
                   label.text + " at " + label.x + " of " + label.parent.width)
        }
        verify(shown >= 3, "time labels shown: " + shown)
    }

    function select(aPage, aCombo, aIndex) {
        inPage(aPage, aCombo).currentIndex = aIndex
        answered(aPage)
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

    function test_reached_from_statistic_page_and_back() {
        openWindow()
        mouseClick(child("buttonStatistic"))
        var statistic = settle()
        var button = inPage(statistic.header, "buttonRight")
        verify(button.visible)
        compare(String(button.icon.source), "qrc:/assets/chart-history.svg")
        mouseClick(button)
        var page = settle()
        compare(page.objectName, "pageHistory")
        compare(page.title, "History")
        compare(stack().depth, 3)
        compare(inPage(page, "comboBoxQuantity").currentText, "Temperature °C")
        compare(inPage(page, "comboBoxRange").currentText, "Last 7 days")

        // The statistics page keeps hearing of feeds while the history page lies over it.
        verify(store().feedFinishedCallback === statistic.onFeedDataFinished)
        store().feedData(now + 5, 21, 40, 1000)
        compare(inPage(statistic, "textAvgDataCount").text, "Temp=1, Humi=1, Pressure=1")

        mouseClick(inPage(page.header, "buttonLeft"))
        compare(settle(), statistic)
        compare(stack().depth, 2)
        store().feedData(now + 10, 22, 41, 1001)
        compare(inPage(statistic, "textAvgDataCount").text, "Temp=2, Humi=2, Pressure=2")
    }

    function test_empty_range() {
        openWindow()
        var page = openHistory()
        var empty = inPage(page, "textEmpty")
        verify(empty.visible)
        compare(empty.text, "No stored minutes in this range.")
        verify(!inPage(page, "itemChart").visible)
        verify(!inPage(page, "boxFigures").visible)

        // Minutes of twenty days ago: empty for the last 7 days, shown for the last 30.
        storeMinutes(minutesFrom(now - 20 * 86400, 5), function(i) { return [20, 40, 1000] })
        select(page, "comboBoxRange", 2)
        verify(!empty.visible)
        verify(inPage(page, "itemChart").visible)
        select(page, "comboBoxRange", 1)
        verify(empty.visible)
        verify(!inPage(page, "itemChart").visible)
    }

    function test_gaps_break_line_and_band() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var chart = chartOf(page)
        compare(chart.runCount, 2)
        // Each run stays within its own minutes: nothing is drawn across the seven hours.
        var runs = [runA(), runB()]
        for (var r = 0; r < 2; ++r) {
            var first = (runs[r][0] - 180) * 1000
            var last = (runs[r][29] + 180) * 1000
            var points = chart.linePoints(r)
            verify(points.length >= 2)
            for (var i = 0; i < points.length; ++i)
                verify(points[i].x > first && points[i].x < last, "point " + i + " of run " + r)
            var upper = chart.bandPoints(r, true)
            var lower = chart.bandPoints(r, false)
            compare(upper.length, points.length)
            compare(lower.length, points.length)
            // The band holds the line: minimum below, maximum above the average.
            for (var j = 0; j < points.length; ++j) {
                verify(lower[j].y <= points[j].y)
                verify(upper[j].y >= points[j].y)
            }
        }
        compare(String(chart.lineColor), "#ffd700")

        // Minutes without values (NULL rows) are gaps too: humidity has run A only.
        select(page, "comboBoxQuantity", 1)
        compare(chart.runCount, 1)
        compare(inPage(page, "textStored").text, "30 of 1440 minutes stored")
    }

    function test_chart_follows_quantity() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var chart = chartOf(page)
        // Humidity has one run, in its own colours.
        select(page, "comboBoxQuantity", 1)
        compare(chart.runCount, 1)
        compare(String(chart.lineColor), "#00ffff")
        compare(String(chart.bandColor), "#6600ffff")
        compare(chart.linePoints(0)[0].y, 40)

        // Back to temperature: both runs again, in the temperature's colours, each holding its
        // buckets at their middles.
        select(page, "comboBoxQuantity", 0)
        compare(chart.runCount, 2)
        compare(String(chart.lineColor), "#ffd700")
        compare(String(chart.bandColor), "#66ffd700")
        var points = page.history.points
        var next = 0
        for (var r = 0; r < 2; ++r) {
            var line = chart.linePoints(r)
            var upper = chart.bandPoints(r, true)
            var lower = chart.bandPoints(r, false)
            verify(line.length >= 2)
            for (var j = 0; j < line.length; ++j, ++next) {
                var p = points[next]
                var x = (p.start + p.end) * 500
                compare(line[j], Qt.point(x, p.avg))
                compare(upper[j], Qt.point(x, p.max))
                compare(lower[j], Qt.point(x, p.min))
            }
        }
        compare(next, points.length)
    }

    // What the window shows: the line where a run's average lies, nothing in the gap between
    // the runs at that height.
    function test_chart_drawn() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var chart = chartOf(page)
        var line = chart.linePoints(1)
        var middle = line[Math.floor(line.length / 2)]
        // The whole window, so that the chart's points are found at their place in it.
        var image = grabImage(win.contentItem)
        var at = chart.mapToItem(null, chart.xOf(middle.x / 1000), chart.yOf(middle.y))
        var drawn = image.pixel(Math.round(at.x), Math.round(at.y))
        verify(drawn.r > 0.8 && drawn.g > 0.6 && drawn.b < 0.3, "not gold: " + drawn)
        var gap = chart.mapToItem(null, chart.xOf(runA()[29] + 3 * 3600), chart.yOf(middle.y))
        var empty = image.pixel(Math.round(gap.x), Math.round(gap.y))
        verify(empty.r < 0.5 && empty.g < 0.5, "drawn in the gap: " + empty)
        verify(chart.contains(chart.mapFromItem(null, gap.x, gap.y)))
    }

    function test_figures_of_the_range() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        compare(inPage(page, "textMean").text, "Mean 22.50 °C")
        compare(inPage(page, "textLowest").text, "Lowest 20.00 °C, " + page.timeText(runA()[0]))
        compare(inPage(page, "textHighest").text, "Highest 25.00 °C, " + page.timeText(runB()[0]))
        compare(inPage(page, "textStored").text, "60 of 1440 minutes stored")
        // The value axis fits the data with a little room on both sides.
        var axis = page.valueTicks
        verify(axis.min < 20 && axis.min > 15, "min " + axis.min)
        verify(axis.max > 25 && axis.max < 30, "max " + axis.max)
        compare(chartOf(page).valueMin, axis.min)
        compare(chartOf(page).valueMax, axis.max)
    }

    function test_quantities_data() {
        return [
            { tag: "temperature", index: 0, color: "#ffd700", mean: "Mean 22.50 °C",
              lowest: "Lowest 20.00 °C", highest: "Highest 25.00 °C" },
            { tag: "humidity", index: 1, color: "#00ffff", mean: "Mean 40.00 %RH",
              lowest: "Lowest 40.00 %RH", highest: "Highest 40.00 %RH" },
            { tag: "pressure", index: 2, color: "#adff2f", mean: "Mean 1012.25 hPa",
              lowest: "Lowest 1000.00 hPa", highest: "Highest 1029.00 hPa" }
        ]
    }

    function test_quantities(data) {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxQuantity", data.index)
        compare(inPage(page, "textMean").text, data.mean)
        compare(inPage(page, "textLowest").text.split(",")[0], data.lowest)
        compare(inPage(page, "textHighest").text.split(",")[0], data.highest)
        // The figures stay on one line inside the page, also with the longest numbers.
        var figures = inPage(page, "boxFigures")
        verify(figures.width * figures.scale <= page.width, "figures wider than the page")
        compare(inPage(page, "textLowest").lineCount, 1)
        var chart = chartOf(page)
        verify(chart.runCount > 0)
        compare(String(chart.lineColor), data.color)
        var axis = page.valueTicks
        var values = chart.linePoints(0).map(function(aPoint) { return aPoint.y })
        verify(axis.min < Math.min.apply(null, values) && axis.max > Math.max.apply(null, values))
    }

    // The quantity and the range chosen stay for the run, while the page comes and goes.
    function test_choices_kept_for_the_run() {
        openWindow()
        var page = openHistory()
        compare(inPage(page, "comboBoxQuantity").currentIndex, 0)
        compare(inPage(page, "comboBoxRange").currentIndex, 1)
        select(page, "comboBoxQuantity", 2)
        select(page, "comboBoxRange", 3)
        mouseClick(inPage(page.header, "buttonLeft"))
        compare(settle().objectName, "pageStatistic")
        mouseClick(inPage(stack().currentItem.header, "buttonRight"))
        page = settle()
        compare(page.objectName, "pageHistory")
        answered(page)
        compare(inPage(page, "comboBoxQuantity").currentIndex, 2)
        compare(inPage(page, "comboBoxRange").currentIndex, 3)
    }

    function test_ranges_data() {
        return [
            { tag: "last 24 hours", index: 0, stored: 60, minutes: 1440 },
            { tag: "last 7 days", index: 1, stored: 70, minutes: 10080 },
            { tag: "last 30 days", index: 2, stored: 80, minutes: 43200 },
            // From the first stored minute, forty days ago, to the last one.
            { tag: "all", index: 3, stored: 81, minutes: 40 * 1440 }
        ]
    }

    function test_ranges(data) {
        openWindow()
        plantTwoRuns()
        var fiveDays = minutesFrom(now - 5 * 86400, 10)
        var twentyDays = minutesFrom(now - 20 * 86400, 10)
        storeMinutes(twentyDays.concat(fiveDays).concat([now - 60]), function(i) {
            return [21, 41, 1001]
        })
        // The minute just before now is stored too; the one running now is not.
        var page = openHistory()
        select(page, "comboBoxRange", data.index)
        var stored = data.stored + 1
        var text = inPage(page, "textStored").text
        compare(text.split(" of ")[0], String(stored))
        var inRange = Number(text.split(" of ")[1].split(" ")[0])
        verify(Math.abs(inRange - data.minutes) <= 1, text)
        var chart = chartOf(page)
        // The time axis holds exactly the range, no future beyond it; its ticks lie on whole
        // local hours, each label once.
        compare(chart.timeFrom, page.history.from)
        compare(chart.timeTo, page.history.to)
        // Ends at the present, not beyond (the test's own "now" may lie a minute back by now).
        verify(page.history.to <= Math.floor(Date.now() / 1000) + 60, page.history.to)
        var labels = timeLabels(page)
        compare(labels, page.timeTicks.labels)
        verify(labels.length >= 3, labels)
        verifyTimeLabelsInside(page)
        for (var k = 0; k < labels.length; ++k) {
            compare(labels.indexOf(labels[k]), k, "label twice: " + labels[k])
            var tick = new Date(page.timeTicks.at[k])
            compare(tick.getMinutes(), 0)
            verify(tick.getTime() >= chart.timeFrom * 1000 && tick.getTime() <= chart.timeTo * 1000)
        }
        verify(chart.runCount > 0)
        var total = 0
        for (var i = 0; i < page.history.points.length; ++i)
            total += page.history.points[i].minutes
        compare(total, stored)
        verify(page.history.points.length <= page.pointCount())
    }

    function test_minute_stored_while_open() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var chart = chartOf(page)
        compare(chart.runCount, 2)

        // Polls inside one minute store nothing: the page does not query again.
        var t = now - 55
        store().feedData(t, 30, 50, 1020)
        var before = page.history
        store().feedData(t + 5, 30, 50, 1020)
        store().feedData(t + 10, 30, 50, 1020)
        verify(page.history === before)

        // The first poll of the next minute stores it, and the chart takes it in.
        store().feedData(now + 5, 30, 50, 1020)
        tryVerify(function() { return page.history !== before })
        answered(page)
        compare(inPage(page, "textStored").text, "61 of 1440 minutes stored")
        compare(inPage(page, "textHighest").text, "Highest 30.00 °C, " + page.timeText(now))
        compare(chart.runCount, 3)
        var newest = chart.linePoints(2)
        var last = newest[newest.length - 1]
        compare(last.y, 30)
        verify(last.x > (now - 180) * 1000 && last.x <= (now + 60) * 1000)

        // More polls of the running minute leave the chart as it is.
        var after = page.history
        store().feedData(now + 10, 31, 50, 1020)
        verify(page.history === after)
    }

    function test_value_axis_independent_of_previous_view() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var axis = page.valueTicks
        var fresh = [axis.min, axis.max, axis.count, axis.decimals]
        verify(axis.count >= 4)
        var title = inPage(page, "textValueTitle")
        compare(title.text, "°C")
        select(page, "comboBoxQuantity", 2)
        compare(title.text, "hPa")
        verify(page.valueTicks.min !== fresh[0])
        select(page, "comboBoxQuantity", 0)
        axis = page.valueTicks
        compare([axis.min, axis.max, axis.count, axis.decimals], fresh)
        compare(inPage(page, "repeaterValueLabels").count, axis.count)
    }

    function test_readout_text_data() {
        return [
            { tag: "bucket", minutes: 60, figures: "avg 21.50 °C   min 20.00 °C   max 23.25 °C" },
            { tag: "gap", minutes: 0, figures: "no data" }
        ]
    }

    function test_readout_text(data) {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        // A bucket of the hour from 02:00 (its minutes stamped 02:01 to 03:00) on a day shown
        // with its date, since the last 24 hours cross midnight.
        var first = new Date(2026, 0, 14, 2, 1)
        var start = first.getTime() / 1000 - 60
        var text = page.readoutText({ "start": start, "end": start + 3600, "minutes": data.minutes,
                                      "avg": 21.5, "min": 20, "max": 23.25 })
        compare(text, Qt.formatDateTime(first, "ddd d MMM") + " 02:01 – 03:00\n" + data.figures)
    }

    function test_readout_follows_pointer() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var area = plotArea(page)
        var box = inPage(page, "boxReadout")
        var line = inPage(page, "lineReadout")
        verify(!box.visible)
        var x = page.xOf(runB()[10])
        mouseMove(area, x, area.height / 2)
        verify(box.visible)
        var bucketWidth = page.history.bucketSeconds / (page.history.to - page.history.from)
                * area.width
        verify(Math.abs(line.x - x) <= bucketWidth + 1, line.x - x)
        // The event carries whole pixels: the bucket is the one under the pointer the area saw.
        verify(Math.abs(area.mouseX - x) <= 1, area.mouseX - x)
        var bucket = page.history.bucketAt(page.timeAt(area.mouseX))
        verify(bucket.minutes > 0)
        compare(inPage(page, "textReadout").text, page.readoutText(bucket))
        // Seven hours between the runs hold nothing.
        mouseMove(area, page.xOf(runA()[29] + 3 * 3600), area.height / 2)
        verify(inPage(page, "textReadout").text.endsWith("\nno data"))
        mouseMove(inPage(page, "boxChoice"), 1, 1)
        verify(!box.visible)
    }

    function test_zoom_down_to_minutes_and_back() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        verify(page.history.bucketSeconds > 60)
        var reset = inPage(page, "buttonResetZoom")
        verify(!reset.enabled)
        // Dragging across run B with ten minutes either side shows its minutes one by one.
        drag(page, page.xOf(runB()[0] - 600), page.xOf(runB()[29] + 600), Qt.LeftButton,
             Qt.NoModifier)
        verify(page.zoomed)
        compare(page.history.bucketSeconds, 60)
        var chart = chartOf(page)
        compare(chart.runCount, 1)
        compare(chart.linePoints(0).length, 30)
        compare(inPage(page, "textStored").text.split(" of ")[0], "30")
        compare(inPage(page, "textHighest").text, "Highest 25.00 °C, " + page.timeText(runB()[0]))
        compare(chart.timeFrom, page.history.from)
        compare(chart.timeTo, page.history.to)
        verify(page.history.to - page.history.from < 3 * 3600)

        verify(reset.enabled)
        mouseClick(reset)
        answered(page)
        verify(!page.zoomed)
        compare(inPage(page, "textStored").text, "60 of 1440 minutes stored")

        drag(page, page.xOf(runA()[0]), page.xOf(runA()[29]), Qt.LeftButton, Qt.NoModifier)
        verify(page.zoomed)
        mouseDoubleClickSequence(plotArea(page), 10, 10)
        answered(page)
        verify(!page.zoomed)
        compare(inPage(page, "textStored").text, "60 of 1440 minutes stored")
    }

    // A span that ends a minute after a whole hour has a tick at the plot's right edge: its
    // label would stick out of the frame by half its width.
    function test_time_labels_inside_frame() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var hour = new Date((now - 4 * 3600) * 1000)
        hour.setMinutes(0, 0, 0)
        var end = hour.getTime() / 1000 + 60
        page.showSpan(end - 5 * 3600, end)
        answered(page)
        compare(page.shownTo, end)
        var last = page.timeTicks.at[page.timeTicks.at.length - 1]
        compare(last, hour.getTime())
        verifyTimeLabelsInside(page)
    }

    function test_wheel_and_pan() {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        var area = plotArea(page)
        var x = page.xOf(runB()[15])
        var at = page.timeAt(x)
        for (var i = 0; i < 6; ++i) {
            mouseWheel(area, x, area.height / 2, 0, 120)
            answered(page)
        }
        verify(page.zoomed)
        var span = page.history.to - page.history.from
        verify(Math.abs(span - 86400 * Math.pow(0.8, 6)) <= 2, span)
        // The moment under the pointer stays there (give or take the plot's width changing
        // with the value labels).
        verify(Math.abs(page.timeAt(x) - at) <= span / 20, page.timeAt(x) - at)

        // Shift+drag to the right shows earlier minutes; a middle-button drag back again. The
        // events carry whole pixels: two pixels' worth of time either way.
        var from = page.history.from
        var pixel = span / area.width
        drag(page, x, x + area.width / 4, Qt.LeftButton, Qt.ShiftModifier)
        verify(Math.abs(page.history.from - (from - span / 4)) <= 2 * pixel,
               page.history.from - from)
        compare(page.history.to - page.history.from, span)
        drag(page, x, x - area.width / 4, Qt.MiddleButton, Qt.NoModifier)
        verify(Math.abs(page.history.from - from) <= 2 * pixel, page.history.from - from)

        // Zooming out past the chosen range is the range itself.
        for (var j = 0; j < 8 && page.zoomed; ++j) {
            mouseWheel(area, x, area.height / 2, 0, -120)
            answered(page)
        }
        verify(!page.zoomed)
        compare(inPage(page, "textStored").text, "60 of 1440 minutes stored")
    }

    // The dew point of run A's minutes (run B has no humidity, a gap), in °F once chosen, and
    // pressure in inHg; the chart, the figures, the axis title and the readout follow, and the
    // same answer is shown again in °C when the units change back.
    function test_units_and_dew_point_data() {
        return [
            { tag: "dew point in °F", index: 3, units: { "temperature": "F" }, unit: "°F",
              text: "Dew point °F", stored: "30 of 1440 minutes stored" },
            { tag: "pressure in inHg", index: 2, units: { "pressure": "inHg" }, unit: "inHg",
              text: "Pressure inHg", stored: "60 of 1440 minutes stored",
              mean: "Mean 29.892 inHg", lowest: "Lowest 29.530 inHg",
              highest: "Highest 30.386 inHg" }
        ]
    }

    function test_units_and_dew_point(data) {
        openWindow()
        plantTwoRuns()
        var page = openHistory()
        select(page, "comboBoxRange", 0)
        select(page, "comboBoxQuantity", data.index)
        var units = child("itemUnits")
        verify(child("itemOptions").setValue("units", data.units))
        compare(units.units, data.units)
        answered(page)
        var combo = inPage(page, "comboBoxQuantity")
        compare(combo.currentText, data.text)
        compare(inPage(page, "textValueTitle").text, data.unit)
        compare(inPage(page, "textStored").text, data.stored)
        var mean = data.mean
        var lowest = data.lowest
        var highest = data.highest
        if (data.index === 3) {
            // Each minute's dew point of its own averages; the line is their mean.
            var sum = 0
            for (var i = 0; i < 30; ++i)
                sum += units.dewPoint(20 + 0.1 * i, 40)
            mean = "Mean " + units.shown("dewPoint", sum / 30).toFixed(2) + " °F"
            lowest = "Lowest " + units.reading("dewPoint", units.dewPoint(20, 40))
            highest = "Highest " + units.reading("dewPoint", units.dewPoint(22.9, 40))
            compare(chartOf(page).runCount, 1)
            compare(String(chartOf(page).lineColor), "#da70d6")
        }
        compare(inPage(page, "textMean").text, mean)
        compare(inPage(page, "textLowest").text.split(",")[0], lowest)
        compare(inPage(page, "textHighest").text.split(",")[0], highest)
        // The value axis and the line are in the chosen unit.
        var axis = page.valueTicks
        var values = chartOf(page).linePoints(0).map(function(aPoint) { return aPoint.y })
        verify(axis.min < Math.min.apply(null, values) && axis.max > Math.max.apply(null, values),
               axis.min + " " + axis.max + " " + values)
        compare(page.history.lowest, Math.min.apply(null, page.history.points.map(
                                                        function(aPoint) { return aPoint.min })))

        var area = plotArea(page)
        mouseMove(area, page.xOf(runA()[15]), area.height / 2)
        var readout = inPage(page, "textReadout").text
        verify(readout.indexOf("avg ") > 0 && readout.endsWith(" " + data.unit), readout)

        // Back to the defaults: the same answer again in °C and hPa, without asking the store.
        var pending = page.pending
        verify(child("itemOptions").setValue("units", { "temperature": "C", "pressure": "hPa" }))
        compare(page.pending, pending)
        verify(!page.loading)
        var plain = data.index === 3 ? "°C" : "hPa"
        compare(inPage(page, "textValueTitle").text, plain)
        verify(inPage(page, "textMean").text.endsWith(" " + plain))
        compare(combo.currentText, data.index === 3 ? "Dew point °C" : "Pressure hPa")
    }
}
