import QtQuick 2.11
import QtQuick.Controls 2.4
import QtCharts 2.2

Page {
    id: rootPage

    // The last answer of the store (a HistoryPlot) that held data, shown until a newer one
    // comes; busy when the last query met another program's lock.
    property var history: ({ "points": [], "pointCount": 0 })
    property bool busy: false
    property bool started: false

    function quantity() { return comboBoxQuantityModel.get(comboBoxQuantity.currentIndex) }

    // About one point per pixel of the plot area; before the first layout, the window's width.
    function pointCount() {
        var width = itemChart.plotArea.width > 0 ? itemChart.plotArea.width : rootApp.width - 80
        return Math.max(100, Math.round(width))
    }

    function refresh() {
        if (!started)
            return
        var hours = comboBoxRangeModel.get(comboBoxRange.currentIndex).hours
        var now = Math.floor(Date.now() / 1000)
        var answer = itemStatistic.historyPlot(quantity().table,
                                               hours > 0 ? now - hours * 3600 : 0, now,
                                               pointCount())
        busy = answer.busy
        if (busy)
            return
        history = answer
        showChart()
        showFigures()
    }

    // One line and one band per run of buckets, so that they break where a bucket holds no
    // stored minute. The pairs stay on the chart from one answer to the next, those beyond the
    // runs hidden: a new series costs far more than new points in an old one.
    property var poolLines: []
    property var poolBands: []
    property string poolTable: ""

    function stylePair(aIndex, aQuantity) {
        poolBands[aIndex].color = aQuantity.bandColor
        poolBands[aIndex].borderColor = aQuantity.bandColor
        poolLines[aIndex].color = aQuantity.lineColor
    }

    function keepPairs(aCount, aQuantity) {
        if (poolTable !== aQuantity.table) {
            for (var i = 0; i < poolLines.length; ++i)
                stylePair(i, aQuantity)
            poolTable = aQuantity.table
        }
        while (poolLines.length < aCount) {
            var band = itemChart.createSeries(ChartView.SeriesTypeArea, "band", axisTime,
                                              axisValue)
            band.lowerSeries = componentBandEdge.createObject(band)
            band.borderWidth = 0
            poolBands.push(band)
            var line = itemChart.createSeries(ChartView.SeriesTypeLine, "avg", axisTime, axisValue)
            line.width = 2
            poolLines.push(line)
            stylePair(poolLines.length - 1, aQuantity)
        }
    }

    function showChart() {
        keepPairs(history.runCount, quantity())
        // Emptied first, the old runs are not redrawn at every step of the axes.
        history.clearSeries(poolLines.concat(poolBands))
        if (history.pointCount === 0)
            return
        var ticks = timeTicks(history.from * 1000, history.to * 1000)
        axisTime.min = ticks.min
        axisTime.max = ticks.max
        axisTime.tickCount = ticks.count
        axisTime.format = ticks.format
        fitValues(history.lowest, history.highest)
        history.show(poolLines, poolBands)
    }

    // Ticks on whole local hours or days, at most about eight intervals, labelled for the step.
    function timeTicks(aFromMs, aToMs) {
        var hour = 3600000
        var day = 24 * hour
        var steps = [hour, 2 * hour, 3 * hour, 6 * hour, 12 * hour, day, 2 * day, 5 * day,
                     7 * day, 14 * day, 30 * day, 61 * day, 91 * day, 183 * day, 365 * day]
        var step = steps[steps.length - 1]
        for (var i = 0; i < steps.length; ++i) {
            if ((aToMs - aFromMs) / steps[i] <= (steps[i] < day ? 8 : 7)) {
                step = steps[i]
                break
            }
        }
        var start = new Date(aFromMs)
        start.setMinutes(0, 0, 0)
        if (step < day)
            start.setHours(start.getHours() - start.getHours() % (step / hour))
        else
            start.setHours(0)
        var count = Math.max(1, Math.ceil((aToMs - start.getTime()) / step))
        var format = "dd.MM.yy"
        if (step < day)
            format = aToMs - aFromMs > 26 * hour ? "ddd hh:mm" : "hh:mm"
        else if (step <= 2 * day)
            format = "ddd d"
        else if (step < 30 * day)
            format = "d MMM"
        return { "min": start, "max": new Date(start.getTime() + count * step),
                 "count": count + 1, "format": format }
    }

    // The data with a little room above and below, on round tick values.
    function fitValues(aLowest, aHighest) {
        var margin = (aHighest - aLowest) * 0.08
        if (margin <= 0)
            margin = Math.max(Math.abs(aHighest) * 0.01, 0.1)
        axisValue.min = aLowest - margin
        axisValue.max = aHighest + margin
        axisValue.applyNiceNumbers()
        var interval = (axisValue.max - axisValue.min) / (axisValue.tickCount - 1)
        axisValue.labelFormat = interval >= 1 ? "%.0f" : (interval >= 0.1 ? "%.1f" : "%.2f")
    }

    function timeText(aSeconds) {
        return Qt.formatDateTime(new Date(aSeconds * 1000), "d MMM hh:mm")
    }

    // One line under the chart: mean, extremes with their local time, minutes stored.
    function showFigures() {
        var unit = " " + quantity().unit
        textMean.text = "Mean " + history.mean.toFixed(2) + unit
        textLowest.text = "Lowest " + history.lowest.toFixed(2) + unit + ", "
                + timeText(history.lowestAt)
        textHighest.text = "Highest " + history.highest.toFixed(2) + unit + ", "
                + timeText(history.highestAt)
        textStored.text = history.storedMinutes + " of " + history.rangeMinutes
                + " minutes stored"
    }

    title: qsTr("History")

    header: TitleBar {
        objectName: "titleBarHistory"
        titleText: rootPage.title
        leftButtonVisible: true
        leftButtonIconSource: "qrc:/assets/back-arrow.svg"
        onLeftButtonClicked: navStack.pop()
    }

    ListModel {
        id: comboBoxQuantityModel
        objectName: "comboBoxQuantityModel"
        ListElement { text: "Temperature °C"; table: "temperature_1min"; unit: "°C"; lineColor: "gold"; bandColor: "#66ffd700" }
        ListElement { text: "Humidity %RH"; table: "humidity_1min"; unit: "%RH"; lineColor: "cyan"; bandColor: "#6600ffff" }
        ListElement { text: "Pressure hPa"; table: "pressure_1min"; unit: "hPa"; lineColor: "greenyellow"; bandColor: "#66adff2f" }
    }

    ListModel {
        id: comboBoxRangeModel
        objectName: "comboBoxRangeModel"
        ListElement { text: "Last 24 hours"; hours: 24 }
        ListElement { text: "Last 7 days"; hours: 168 }
        ListElement { text: "Last 30 days"; hours: 720 }
        ListElement { text: "All"; hours: 0 }
    }

    Component {
        id: componentBandEdge
        LineSeries {}
    }

    // Queries again when a minute really reached the database, not on every poll; after a
    // busy answer, at the next poll.
    Connections {
        target: itemStatistic
        function onMinuteWritten(aTimestamp) { rootPage.refresh() }
        function onFeedDataFinished() {
            if (rootPage.busy)
                rootPage.refresh()
        }
    }

    Row {
        id: boxChoice
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 5
        spacing: 10

        ComboBox {
            id: comboBoxQuantity
            objectName: "comboBoxQuantity"
            width: 200
            textRole: "text"
            model: comboBoxQuantityModel
            onCurrentIndexChanged: rootPage.refresh()
        }

        ComboBox {
            id: comboBoxRange
            objectName: "comboBoxRange"
            width: 200
            textRole: "text"
            model: comboBoxRangeModel
            currentIndex: 1
            onCurrentIndexChanged: rootPage.refresh()
        }
    }

    ChartView {
        id: itemChart
        objectName: "itemChart"
        anchors.top: boxChoice.bottom
        anchors.bottom: boxFigures.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 5
        theme: ChartView.ChartThemeDark
        antialiasing: true
        legend.visible: false
        margins.top: 5
        margins.bottom: 5
        margins.left: 5
        margins.right: 5
        visible: rootPage.history.pointCount > 0

        DateTimeAxis {
            id: axisTime
            format: "hh:mm"
            labelsFont.pixelSize: 11
        }

        ValueAxis {
            id: axisValue
            labelsFont.pixelSize: 11
        }
    }

    Label {
        id: textEmpty
        objectName: "textEmpty"
        anchors.centerIn: itemChart
        visible: !itemChart.visible && !rootPage.busy
        text: "No stored minutes in this range."
    }

    Label {
        id: textBusy
        objectName: "textBusy"
        anchors.top: itemChart.top
        anchors.horizontalCenter: itemChart.horizontalCenter
        anchors.topMargin: 8
        visible: rootPage.busy
        color: "orange"
        font.pixelSize: 11
        text: "The database is busy; showing the last answer."
    }

    Row {
        id: boxFigures
        objectName: "boxFigures"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 8
        spacing: 14
        // One line whatever the figures: a long line is drawn a little smaller.
        scale: Math.min(1, (rootPage.width - 10) / Math.max(1, implicitWidth))
        visible: itemChart.visible

        Label { id: textMean; objectName: "textMean"; font.pixelSize: 11 }
        Label { id: textLowest; objectName: "textLowest"; font.pixelSize: 11 }
        Label { id: textHighest; objectName: "textHighest"; font.pixelSize: 11 }
        Label { id: textStored; objectName: "textStored"; font.pixelSize: 11 }
    }

    Component.onCompleted: {
        appendMessageToLog(objectName + " created.")
        started = true
        refresh()
    }
}
