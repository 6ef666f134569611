import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQml 2.14
import com.marrowfen.qml.HistoryAxes 1.0
import com.marrowfen.qml.HistoryChart 1.0

Page {
    id: rootPage
    objectName: "pageHistory"

    // The last answer of the store (a HistoryPlot in °C, %RH, hPa), and the same in the chosen
    // units, shown until a newer one comes; busy when the last query met another program's
    // lock.
    property var answer: null
    property var history: ({ "points": [], "pointCount": 0, "from": 0, "to": 0 })
    property bool busy: false
    property bool started: false
    // A request is out (its number in pending); slow once it took longer than a glance.
    property int pending: 0
    property bool loading: false
    property bool slow: false
    // The span shown while zoomed or panned, in seconds; the chosen range's own span
    // (fullFrom, fullTo) is what "Reset zoom" goes back to and what zoom and pan stay within.
    property bool zoomed: false
    property double viewFrom: 0
    property double viewTo: 0
    property double fullFrom: 0
    property double fullTo: 0
    readonly property int minimumSpan: 300
    property int askedPoints: 0
    // A size change is waiting to be taken in (more points, more ticks).
    readonly property bool settling: timerResize.running
    // The time axis's ticks as HistoryAxes.timeAxis gives them: {at, labels, stepMs}; the
    // value axis's as HistoryAxes.valueAxis: {min, max, count, decimals}; the span the axes
    // show (seconds), which a pan moves before its answer comes.
    property var timeTicks: ({ "at": [], "labels": [] })
    property var valueTicks: ({ "min": 0, "max": 1, "count": 0, "decimals": 0 })
    property double shownFrom: 0
    property double shownTo: 1
    property string timeTitle: ""
    property string valueTitle: ""
    // The store shown: the main sensor's, or another sensor's (chosen with comboBoxSensor);
    // none in Compare, where each sensor's line asks its own.
    property var store: itemStatistic
    // The selector's entries: the main sensor, then the others in their order, then Compare.
    readonly property var sensorChoices: {
        var list = [{ "key": "main", "name": itemSensors.mainName }]
        for (var i = 0; i < otherSensors.count; ++i) {
            var other = otherSensors.objectAt(i)
            if (other)
                list.push({ "key": other.key, "name": other.name })
        }
        if (list.length > 1)
            list.push({ "key": "compare", "name": "Compare" })
        return list
    }
    // All sensors on one chart, one line each.
    property bool comparing: false
    // Compare's sensors with their colours and stores; none while one sensor is shown.
    readonly property var compareSensors: {
        if (!comparing)
            return []
        var list = [{ "key": "main", "name": itemSensors.mainName,
                      "colour": itemSensors.mainColour, "store": itemStatistic }]
        for (var i = 0; i < otherSensors.count; ++i) {
            var other = otherSensors.objectAt(i)
            var otherStore = other ? itemSensors.store(other.key) : null
            if (otherStore)
                list.push({ "key": other.key, "name": other.name, "colour": other.colour,
                            "store": otherStore })
        }
        return list
    }

    // Shows the store of aKey ("main" or another sensor's key) from its own first answer on;
    // a sensor that is gone gives the main sensor's.
    function chooseSensor(aKey) {
        if (aKey === "compare" && itemSensors.count > 0) {
            compare()
            return
        }
        var other = aKey === "main" || aKey === "compare" ? null : itemSensors.store(aKey)
        rootTop.historySensor = other ? aKey : "main"
        showChoice()
        var next = other ? other : itemStatistic
        if (next === store)
            return
        comparing = false
        store = next
        answer = null
        history = { "points": [], "pointCount": 0, "from": 0, "to": 0 }
        busy = false
        pending = 0
        loading = false
        hideReadout()
        resetZoom()
        refresh()
    }

    // Every sensor's line from the first answers on, the zoom reset as for another sensor.
    function compare() {
        rootTop.historySensor = "compare"
        showChoice()
        if (comparing)
            return
        store = null
        comparing = true
        answer = null
        history = { "points": [], "pointCount": 0, "from": 0, "to": 0 }
        busy = false
        pending = 0
        loading = false
        hideReadout()
        resetZoom()
        refresh()
    }

    function showChoice() {
        comboBoxSensor.currentIndex = Math.max(0, sensorChoices.map(function(aChoice) {
            return aChoice.key
        }).indexOf(rootTop.historySensor))
    }

    function quantity() { return comboBoxQuantityModel.get(comboBoxQuantity.currentIndex) }

    // Each quantity named with its unit, as chosen in the options.
    function nameQuantities() {
        for (var i = 0; i < comboBoxQuantityModel.count; ++i) {
            var element = comboBoxQuantityModel.get(i)
            comboBoxQuantityModel.setProperty(i, "text", element.label + " "
                                              + itemUnits.unit(element.name))
        }
    }

    // About one point per pixel of the plot area; before the first layout, the window's width.
    function pointCount() {
        var width = chartPlot.width > 0 ? chartPlot.width : rootApp.width - 80
        return Math.max(100, Math.round(width))
    }

    // Asks the store off the window's thread; the answer comes with historyAnswered. In
    // Compare each store is asked, or only aSeries's.
    function refresh(aSeries) {
        if (!started)
            return
        var from = viewFrom
        var to = viewTo
        if (!zoomed) {
            var hours = comboBoxRangeModel.get(comboBoxRange.currentIndex).hours
            to = Math.floor(Date.now() / 1000)
            from = hours > 0 ? to - hours * 3600 : 0
        }
        askedPoints = pointCount()
        if (comparing) {
            if (aSeries)
                aSeries.ask(quantity().name, quantity().table, from, to, askedPoints)
            else
                compareView.ask(quantity().name, quantity().table, from, to, askedPoints)
            compareView.updateLoading()
            loading = compareView.loading
            return
        }
        pending = store.requestHistory(quantity().table, Math.round(from), Math.round(to),
                                       askedPoints)
        loading = pending > 0
        if (loading && !timerSlow.running)
            timerSlow.restart()
    }

    function takeAnswer(aRequest, aPlot) {
        if (aRequest !== pending)
            return
        loading = false
        slow = false
        timerSlow.stop()
        busy = aPlot.busy
        if (busy)
            return
        answer = aPlot
        if (!zoomed) {
            fullFrom = aPlot.from
            fullTo = aPlot.to
        }
        showAnswer()
    }

    // Compare: the lines shown so far on one time and one value axis.
    function takeCompare() {
        history = compareView.combined()
        if (!zoomed) {
            fullFrom = history.from
            fullTo = history.to
        }
        showChart()
        if (areaPlot.containsMouse)
            showReadout(areaPlot.mouseX)
    }

    // The last answer in the units chosen now.
    function showAnswer() {
        history = answer.inUnits(quantity().name, itemUnits.units)
        showChart()
        showFigures()
        if (areaPlot.containsMouse)
            showReadout(areaPlot.mouseX)
    }

    // Figures with the decimals and the unit of the answer shown.
    function valueText(aValue) {
        return aValue.toFixed(history.decimals) + " " + history.unit
    }

    // Zoom and pan stay inside the chosen range; a span as wide as it is the range itself.
    function showSpan(aFrom, aTo) {
        var span = Math.max(aTo - aFrom, minimumSpan)
        if (span >= fullTo - fullFrom) {
            resetZoom()
            return
        }
        var from = Math.min(Math.max(aFrom, fullFrom), fullTo - span)
        zoomed = true
        viewFrom = Math.round(from)
        viewTo = Math.round(from + span)
        refresh()
    }

    function resetZoom() {
        var was = zoomed
        zoomed = false
        viewFrom = 0
        viewTo = 0
        if (was)
            refresh()
    }

    // The moment under a point of the plot area, in seconds.
    function timeAt(aX) {
        return history.from + Math.min(Math.max(aX / areaPlot.width, 0), 1)
                * (history.to - history.from)
    }

    function xOf(aSeconds) {
        return (aSeconds - history.from) / (history.to - history.from) * areaPlot.width
    }

    function zoomAround(aX, aFactor) {
        var at = timeAt(aX)
        var from = at - (at - history.from) * aFactor
        showSpan(from, from + (history.to - history.from) * aFactor)
    }

    function showChart() {
        // In Compare this chart draws the grid alone, under the sensors' lines.
        chartPlot.plot = comparing ? null : history
        chartPlot.lineColor = quantity().lineColor
        chartPlot.bandColor = quantity().bandColor
        if (history.pointCount === 0 && !zoomed)
            return
        layAxes(history.from, history.to)
    }

    // The time axis holds exactly the span shown, ticks on whole local hours or midnights; the
    // value axis is fitted to the data and the plot's height alone, with the unit as title.
    function layAxes(aFrom, aTo) {
        // The value labels set the plot's width: the value axis first.
        var height = chartPlot.height > 0 ? chartPlot.height : 300
        valueTicks = historyAxes.valueAxis(history.lowest, history.highest, height)
        valueTitle = history.unit
        var width = chartPlot.width > 0 ? chartPlot.width : pointCount()
        timeTicks = historyAxes.timeAxis(aFrom * 1000, aTo * 1000, width)
        timeTitle = historyAxes.dateSpanText(aFrom * 1000, aTo * 1000)
        shownFrom = aFrom
        shownTo = aTo
    }

    // A moment as the store stamps its minutes: the end of the minute.
    function minuteText(aSeconds, aWithDate) {
        return Qt.formatDateTime(new Date(aSeconds * 1000), aWithDate ? "ddd d MMM hh:mm"
                                                                       : "hh:mm")
    }

    function sameDay(aFirst, aSecond) {
        return new Date(aFirst * 1000).toDateString() === new Date(aSecond * 1000).toDateString()
    }

    // The bucket's first and last minute, the date where the span shown needs it; then its
    // average, minimum and maximum, or that it holds no data.
    function readoutText(aBucket) {
        var first = aBucket.start + 60
        var last = aBucket.end
        var withDate = !sameDay(history.from, history.to)
        var span = minuteText(first, withDate)
        if (last > first)
            span += " – " + minuteText(last, !sameDay(first, last))
        if (aBucket.minutes === 0)
            return span + "\nno data"
        return span + "\navg " + valueText(aBucket.avg) + "   min " + valueText(aBucket.min)
                + "   max " + valueText(aBucket.max)
    }

    // Compare: the span of the pointed bucket, then a line per sensor.
    function showCompareReadout(aX) {
        var at = timeAt(aX)
        var bucket = history.to > history.from ? compareView.spanBucket(at) : ({})
        if (bucket.start === undefined) {
            hideReadout()
            return
        }
        lineReadout.x = xOf((bucket.start + bucket.end) / 2)
        var lines = readoutText(bucket).split("\n").slice(0, 1)
        textReadout.text = lines.concat(compareView.readoutLines(at)).join("\n")
        boxReadout.visible = true
    }

    function showReadout(aX) {
        if (comparing) {
            showCompareReadout(aX)
            return
        }
        var bucket = history.pointCount !== undefined && history.to > history.from
                ? history.bucketAt(timeAt(aX)) : ({})
        if (bucket.start === undefined) {
            hideReadout()
            return
        }
        lineReadout.x = xOf((bucket.start + bucket.end) / 2)
        textReadout.text = readoutText(bucket)
        boxReadout.visible = true
    }

    function hideReadout() {
        boxReadout.visible = false
    }

    function timeText(aSeconds) {
        return Qt.formatDateTime(new Date(aSeconds * 1000), "d MMM hh:mm")
    }

    // One line under the chart: mean, extremes with their local time, minutes stored.
    function showFigures() {
        if (history.pointCount === 0) {
            textMean.text = ""
            textLowest.text = ""
            textHighest.text = ""
            textStored.text = "0 of " + history.rangeMinutes + " minutes stored"
            return
        }
        textMean.text = "Mean " + valueText(history.mean)
        textLowest.text = "Lowest " + valueText(history.lowest) + ", " + timeText(history.lowestAt)
        textHighest.text = "Highest " + valueText(history.highest) + ", "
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
        // text: the label with the chosen unit (nameQuantities).
        ListElement { text: "Temperature °C"; label: "Temperature"; name: "temperature"; table: "temperature_1min"; lineColor: "gold"; bandColor: "#66ffd700" }
        ListElement { text: "Humidity %RH"; label: "Humidity"; name: "humidity"; table: "humidity_1min"; lineColor: "cyan"; bandColor: "#6600ffff" }
        ListElement { text: "Pressure hPa"; label: "Pressure"; name: "pressure"; table: "pressure_1min"; lineColor: "greenyellow"; bandColor: "#66adff2f" }
        // Each minute's dew point of its temperature and humidity averages.
        ListElement { text: "Dew point °C"; label: "Dew point"; name: "dewPoint"; table: "dewpoint"; lineColor: "orchid"; bandColor: "#66da70d6" }
    }

    ListModel {
        id: comboBoxRangeModel
        objectName: "comboBoxRangeModel"
        ListElement { text: "Last 24 hours"; hours: 24 }
        ListElement { text: "Last 7 days"; hours: 168 }
        ListElement { text: "Last 30 days"; hours: 720 }
        ListElement { text: "All"; hours: 0 }
    }

    // Queries again when a minute really reached the database, not on every poll; after a
    // busy answer, at the next poll.
    Connections {
        target: rootPage.store
        function onMinuteWritten(aTimestamp) { rootPage.refresh() }
        function onFeedDataFinished() {
            if (rootPage.busy && !rootPage.loading)
                rootPage.refresh()
        }
        function onHistoryAnswered(aRequest, aPlot) { rootPage.takeAnswer(aRequest, aPlot) }
    }

    // Other units: the same answer shown again; one still coming is shown in them.
    Connections {
        target: itemUnits
        function onChanged() {
            rootPage.nameQuantities()
            if (rootPage.comparing) {
                compareView.showIn(itemUnits.units)
            } else if (rootPage.answer && !rootPage.loading) {
                rootPage.showAnswer()
            }
        }
    }

    HistoryAxes { id: historyAxes }

    Instantiator {
        id: otherSensors
        model: itemSensors
        delegate: QtObject {
            readonly property string key: model.key
            readonly property string name: model.name
            readonly property string colour: model.colour
        }
    }

    // A renamed or removed sensor: the selector follows, the page goes back to the main
    // sensor when its sensor is gone.
    onSensorChoicesChanged: {
        if (rootTop.historySensor === "compare" ? itemSensors.count === 0
                : rootTop.historySensor !== "main" && !itemSensors.store(rootTop.historySensor))
            chooseSensor("main")
    }

    // The busy indicator only for a query that takes longer than a glance.
    Timer {
        id: timerSlow
        interval: 150
        onTriggered: rootPage.slow = rootPage.loading
    }

    // A larger window gets more points and more ticks: asked again once the size settles,
    // when the plot's width no longer fits the points asked for.
    Timer {
        id: timerResize
        interval: 100
        onTriggered: {
            if (Math.abs(rootPage.pointCount() - rootPage.askedPoints) > rootPage.askedPoints / 50)
                rootPage.refresh()
            else if (rootPage.history.pointCount > 0)
                rootPage.layAxes(rootPage.history.from, rootPage.history.to)
        }
    }

    Row {
        id: boxChoice
        objectName: "boxChoice"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 5
        spacing: 10

        ComboBox {
            id: comboBoxSensor
            objectName: "comboBoxSensor"
            width: 110
            visible: itemSensors.count > 0
            model: rootPage.sensorChoices.map(function(aChoice) { return aChoice.name })
            // A new list starts at its first entry: the chosen one is shown again.
            onModelChanged: rootPage.showChoice()
            onActivated: rootPage.chooseSensor(rootPage.sensorChoices[index].key)
        }

        ComboBox {
            id: comboBoxQuantity
            objectName: "comboBoxQuantity"
            width: 180
            textRole: "text"
            model: comboBoxQuantityModel
            currentIndex: rootTop.historyQuantity
            onCurrentIndexChanged: {
                rootTop.historyQuantity = currentIndex
                rootPage.refresh()
            }
        }

        ComboBox {
            id: comboBoxRange
            objectName: "comboBoxRange"
            // Narrower beside the sensor selector: the row still fits the smallest window.
            width: comboBoxSensor.visible ? 150 : 180
            textRole: "text"
            model: comboBoxRangeModel
            currentIndex: rootTop.historyRange
            onCurrentIndexChanged: {
                rootTop.historyRange = currentIndex
                rootPage.zoomed = false
                rootPage.refresh()
            }
        }

        Button {
            id: buttonResetZoom
            objectName: "buttonResetZoom"
            text: "Reset zoom"
            enabled: rootPage.zoomed
            onClicked: rootPage.resetZoom()
        }
    }

    // The plot with its axes: labels and titles around the scene-graph chart.
    Rectangle {
        id: itemChart
        objectName: "itemChart"
        anchors.top: boxChoice.bottom
        anchors.bottom: textHint.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 5
        radius: 4
        gradient: Gradient {
            GradientStop { position: 0; color: "#2e303a" }
            GradientStop { position: 1; color: "#121218" }
        }
        visible: rootPage.history.pointCount > 0 || rootPage.zoomed
        onWidthChanged: timerResize.restart()
        onHeightChanged: timerResize.restart()

        Label {
            id: textValueTitle
            objectName: "textValueTitle"
            text: rootPage.valueTitle
            color: "#d6d6d6"
            font.pixelSize: 11
            rotation: -90
            x: 10 - width / 2
            y: chartPlot.y + chartPlot.height / 2 - height / 2
        }

        Repeater {
            objectName: "repeaterValueLabels"
            model: rootPage.valueTicks.count
            Label {
                readonly property double value: rootPage.valueTicks.min + index
                        * (rootPage.valueTicks.max - rootPage.valueTicks.min)
                        / (rootPage.valueTicks.count - 1)
                text: value.toFixed(rootPage.valueTicks.decimals)
                color: "#d6d6d6"
                font.pixelSize: 11
                x: chartPlot.x - 5 - width
                y: chartPlot.y + chartPlot.height * (1 - index / (rootPage.valueTicks.count - 1))
                   - height / 2
            }
        }

        // The widest value label: the one of the lowest or the highest tick.
        TextMetrics {
            id: metricsValueLabel
            font.pixelSize: 11
            text: {
                var ticks = rootPage.valueTicks
                var low = ticks.min.toFixed(ticks.decimals)
                var high = ticks.max.toFixed(ticks.decimals)
                return low.length > high.length ? low : high
            }
        }

        HistoryChart {
            id: chartPlot
            objectName: "chartPlot"
            x: 24 + Math.ceil(metricsValueLabel.advanceWidth)
            y: 10
            width: parent.width - x - 12
            height: parent.height - y - 36
            timeFrom: rootPage.shownFrom
            timeTo: rootPage.shownTo
            valueMin: rootPage.valueTicks.min
            valueMax: rootPage.valueTicks.max
            timeTicks: rootPage.timeTicks.at
            valueTicks: rootPage.valueTicks.count
            gridColor: "#38ffffff"
            lineWidth: 2
        }

        HistoryCompare {
            id: compareView
            x: chartPlot.x
            y: chartPlot.y
            width: chartPlot.width
            height: chartPlot.height
            clip: true
            visible: rootPage.comparing
            sensors: rootPage.compareSensors
            // The pick of the run; the main sensor's while the picked one is not there.
            bandKey: sensors.some(function(aSensor) { return aSensor.key === rootTop.historyBand })
                     ? rootTop.historyBand : "main"
            timeFrom: chartPlot.timeFrom
            timeTo: chartPlot.timeTo
            valueMin: chartPlot.valueMin
            valueMax: chartPlot.valueMax
            // Answers that come together are laid out once.
            onShown: Qt.callLater(rootPage.takeCompare)
            onLoadingChanged: {
                if (rootPage.comparing)
                    rootPage.loading = loading
            }
            onAskAgain: rootPage.refresh(aSeries)
        }

        Repeater {
            objectName: "repeaterTimeLabels"
            model: rootPage.timeTicks.labels.length
            Label {
                text: rootPage.timeTicks.labels[index]
                color: "#d6d6d6"
                font.pixelSize: 11
                x: chartPlot.x - width / 2 + (rootPage.timeTicks.at[index] / 1000
                        - chartPlot.timeFrom) / (chartPlot.timeTo - chartPlot.timeFrom)
                        * chartPlot.width
                y: chartPlot.y + chartPlot.height + 3
                // A tick near the right end would put half its label past the frame; its grid
                // line stays.
                visible: x >= 0 && x + width <= parent.width
            }
        }

        Label {
            id: textTimeTitle
            objectName: "textTimeTitle"
            text: rootPage.timeTitle
            color: "#d6d6d6"
            font.pixelSize: 11
            anchors.horizontalCenter: chartPlot.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2
        }

        // Over the plot: the readout while hovering, drag to zoom into a span, the wheel to
        // zoom around the pointer, Shift+drag or a middle-button drag to pan, double-click to
        // reset.
        MouseArea {
            id: areaPlot
            objectName: "areaPlot"

            property real pressX: 0
            property bool panning: false
            property double panFrom: 0
            property double panTo: 0

            anchors.fill: chartPlot
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.MiddleButton
            onPressed: {
                pressX = mouse.x
                panning = mouse.button === Qt.MiddleButton || (mouse.modifiers & Qt.ShiftModifier)
                panFrom = rootPage.history.from
                panTo = rootPage.history.to
                rootPage.hideReadout()
            }
            onPositionChanged: {
                if (!pressed) {
                    rootPage.showReadout(mouse.x)
                } else if (panning) {
                    // The chart moves at once; the new span is asked for on release.
                    var shift = (pressX - mouse.x) / width * (panTo - panFrom)
                    rootPage.layAxes(panFrom + shift, panTo + shift)
                }
            }
            onReleased: {
                var moved = Math.abs(mouse.x - pressX)
                if (panning) {
                    var shift = (pressX - mouse.x) / width * (panTo - panFrom)
                    if (moved >= 3)
                        rootPage.showSpan(panFrom + shift, panTo + shift)
                } else if (moved >= 6) {
                    rootPage.showSpan(rootPage.timeAt(Math.min(pressX, mouse.x)),
                                      rootPage.timeAt(Math.max(pressX, mouse.x)))
                }
                panning = false
            }
            onEntered: rootPage.showReadout(mouseX)
            onExited: rootPage.hideReadout()
            onDoubleClicked: rootPage.resetZoom()
            onWheel: rootPage.zoomAround(wheel.x, wheel.angleDelta.y > 0 ? 0.8 : 1.25)

            Rectangle {
                id: rectSelection
                objectName: "rectSelection"
                visible: areaPlot.pressed && !areaPlot.panning
                x: Math.min(areaPlot.pressX, areaPlot.mouseX)
                width: Math.abs(areaPlot.mouseX - areaPlot.pressX)
                height: parent.height
                color: "#40ffffff"
                border.color: "#a0ffffff"
            }

            Rectangle {
                id: lineReadout
                objectName: "lineReadout"
                visible: boxReadout.visible
                width: 1
                height: parent.height
                color: "white"
            }

            Rectangle {
                id: boxReadout
                objectName: "boxReadout"
                visible: false
                // Beside the line, on the side with room.
                x: lineReadout.x + 8 + width < areaPlot.width ? lineReadout.x + 8
                                                              : Math.max(0, lineReadout.x - 8 - width)
                y: 4
                width: textReadout.implicitWidth + 10
                height: textReadout.implicitHeight + 6
                color: "#e0202020"
                border.color: "#888888"

                Label {
                    id: textReadout
                    objectName: "textReadout"
                    anchors.centerIn: parent
                    font.pixelSize: 11
                    color: "white"
                }
            }
        }
    }

    BusyIndicator {
        objectName: "indicatorLoading"
        anchors.top: itemChart.top
        anchors.right: itemChart.right
        anchors.margins: 8
        width: 28
        height: 28
        running: rootPage.slow
        visible: rootPage.slow
    }

    Label {
        id: textEmpty
        objectName: "textEmpty"
        anchors.centerIn: itemChart
        visible: rootPage.history.pointCount === 0 && !rootPage.busy && !rootPage.loading
        text: rootPage.zoomed ? "No stored minutes in this span." : "No stored minutes in this range."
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

    Label {
        id: textHint
        objectName: "textHint"
        anchors.bottom: rootPage.comparing ? legend.top : boxFigures.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 4
        visible: itemChart.visible
        color: "grey"
        font.pixelSize: 10
        text: "Drag or wheel: zoom · Shift+drag or middle drag: pan · Double-click: reset"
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
        visible: itemChart.visible && !rootPage.comparing

        Label { id: textMean; objectName: "textMean"; font.pixelSize: 11 }
        Label { id: textLowest; objectName: "textLowest"; font.pixelSize: 11 }
        Label { id: textHighest; objectName: "textHighest"; font.pixelSize: 11 }
        Label { id: textStored; objectName: "textStored"; font.pixelSize: 11 }
    }

    HistoryLegend {
        id: legend
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 5
        anchors.bottomMargin: 8
        visible: rootPage.comparing
        height: visible ? implicitHeight : 0
        series: compareView.series
        onPicked: rootTop.historyBand = aKey
    }

    Component.onCompleted: {
        appendMessageToLog(objectName + " created.")
        nameQuantities()
        chooseSensor(rootTop.historySensor)
        started = true
        refresh()
    }
}
