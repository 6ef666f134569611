import QtQuick 2.11
import QtCharts 2.2

// The last five minutes as 61 fixed slots, one every 5 s; new samples roll in at x = 0.
ChartView {
    id: rootChart

    property alias lineTemperature: lineTemperature
    property alias lineHumidity: lineHumidity
    property alias linePressure: linePressure

    function clearData() {
        var lines = [lineTemperature, lineHumidity, linePressure]
        for (var i = 0; i < lines.length; ++i)
            lines[i].clear()
        for (var x = -300; x <= 0; x += 5) {
            for (var j = 0; j < lines.length; ++j)
                lines[j].append(x, 0)
        }
    }

    function rollData(aTemperature, aHumidity, aPressure) {
        var lines = [lineTemperature, lineHumidity, linePressure]
        var values = [aTemperature, aHumidity, aPressure]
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

    ValueAxis {
        id: axisY
        min: -20
        max: 100
        tickCount: 7
    }

    ValueAxis {
        id: axisYPressure
        min: 950
        max: 1250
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
