import QtQuick 2.11
import QtCharts 2.2

// The last five minutes as 61 fixed slots, one every 5 s; new samples roll in at x = 0.
ChartView {
    id: rootChart

    property alias lineTemperature: lineTemperature
    property alias lineHumidity: lineHumidity
    property alias linePressure: linePressure
    property alias axisY: axisY
    property alias axisYPressure: axisYPressure

    // The window's units (a Units object); without one the chart draws °C and hPa.
    property var units: null
    // While the window is hidden only the readings roll, which is cheap; the lines are drawn
    // again, all at once, when it is shown.
    property bool drawing: true

    onDrawingChanged: if (drawing) redraw()
    // The slots' readings as they came (°C, %RH, hPa), oldest first, so that another unit can
    // draw them again.
    property var readings: []

    function clearData() {
        var lines = [lineTemperature, lineHumidity, linePressure]
        for (var i = 0; i < lines.length; ++i)
            lines[i].clear()
        readings = []
        for (var x = -300; x <= 0; x += 5) {
            for (var j = 0; j < lines.length; ++j)
                lines[j].append(x, 0)
            readings.push([NaN, NaN, NaN])
        }
    }

    function shownValues(aReading) {
        if (!units)
            return aReading
        return [units.shown("temperature", aReading[0]), aReading[1],
                units.shown("pressure", aReading[2])]
    }

    // Another unit: every slot again, in it.
    function redraw() {
        var lines = [lineTemperature, lineHumidity, linePressure]
        for (var i = 0; i < readings.length && i < lineTemperature.count; ++i) {
            var values = shownValues(readings[i])
            for (var j = 0; j < lines.length; ++j) {
                var point = lines[j].at(i)
                lines[j].replace(point.x, point.y, point.x, isNaN(values[j]) ? 0 : values[j])
            }
        }
    }

    function rollData(aTemperature, aHumidity, aPressure) {
        var lines = [lineTemperature, lineHumidity, linePressure]
        readings.shift()
        readings.push([aTemperature, aHumidity, aPressure])
        if (!drawing)
            return
        var values = shownValues([aTemperature, aHumidity, aPressure])
        var n = lineTemperature.count
        // Points are replaced in place, so the slots keep their x values and their count.
        for (var i = 0; i < n - 1; ++i) {
            for (var j = 0; j < lines.length; ++j) {
                var point = lines[j].at(i)
                var next = lines[j].at(i + 1)
                lines[j].replace(point.x, point.y, point.x, next.y)
            }
        }
        for (var k = 0; k < lines.length; ++k) {
            var last = lines[k].at(n - 1)
            var value = isNaN(values[k]) ? 0 : values[k]
            lines[k].replace(last.x, last.y, 0, value)
        }
    }

    Connections {
        target: rootChart.units
        ignoreUnknownSignals: true
        function onChanged() { rootChart.redraw() }
    }

    theme: ChartView.ChartThemeDark
    antialiasing: true
    legend.visible: false

    ValueAxis {
        id: axisX
        min: -300
        max: 0
        tickCount: 11
        minorTickCount: 5
        labelFormat: "%ds"
    }

    // Each keeps its physical range in the chosen unit; humidity shares the temperature's.
    ValueAxis {
        id: axisY
        objectName: "axisY"
        min: rootChart.units ? (rootChart.units.units, rootChart.units.axisMinimum("temperature"))
                             : -20
        max: rootChart.units ? (rootChart.units.units, rootChart.units.axisMaximum("temperature"))
                             : 100
        tickCount: 7
        // The °F range falls on whole degrees (-4 to 212); "212.0" only adds noise.
        labelFormat: rootChart.units && rootChart.units.temperatureUnit === "°F" ? "%.0f" : ""
    }

    ValueAxis {
        id: axisYPressure
        objectName: "axisYPressure"
        min: rootChart.units ? (rootChart.units.units, rootChart.units.axisMinimum("pressure"))
                             : 950
        max: rootChart.units ? (rootChart.units.units, rootChart.units.axisMaximum("pressure"))
                             : 1250
        tickCount: 7
        labelsColor: linePressure.color
    }

    LineSeries {
        id: lineTemperature
        axisX: axisX
        axisY: axisY
        width: 2
    }

    LineSeries {
        id: lineHumidity
        axisX: axisX
        axisY: axisY
        width: 2
    }

    LineSeries {
        id: linePressure
        axisX: axisX
        axisYRight: axisYPressure
        width: 2
    }
}
