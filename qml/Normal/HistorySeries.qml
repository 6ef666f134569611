import QtQuick 2.11
import com.marrowfen.qml.HistoryChart 1.0

// One sensor's line in Compare: its own store asked off the window's thread, its answer drawn
// as soon as it comes, over the span and values the page lays out for all lines. A locked or
// slow store holds back only this line; the last answer stays drawn meanwhile.
HistoryChart {
    id: rootSeries
    objectName: "chartSeries_" + key

    property string key
    property string name
    property color colour
    property var store: null
    // The quantity last asked for ("temperature", ...) and its table; a quantity the sensor
    // does not measure is not asked for and draws nothing.
    property string quantity
    property string table
    readonly property bool measured: quantity !== "pressure" || itemSensors.measuresPressure(key)
    property bool banded: false
    // The last answer (a HistoryPlot in the store's units) and the table it is of; the same in
    // the chosen units.
    property var answer: null
    property string answerTable: ""
    property var history: null
    property int pending: 0
    property bool loading: false
    property bool busy: false
    property bool slow: false
    // A stored minute for a busy store's retry: the page asks again over its span.
    signal askAgain()
    // A new answer is shown, or the last one went with the quantity.
    signal shown()

    plot: measured ? history : null
    lineColor: colour
    // The band in the line's colour, only for the sensor picked in the legend.
    bandColor: banded ? Qt.rgba(colour.r, colour.g, colour.b, 0.4) : "transparent"
    lineWidth: 2

    // Asks for aTable's minutes of aQuantity; an answer of another quantity is no longer drawn.
    function ask(aQuantity, aTable, aFrom, aTo, aPoints) {
        quantity = aQuantity
        table = aTable
        if (answer && answerTable !== table) {
            answer = null
            busy = false
            showIn(itemUnits.units)
        }
        if (!measured || !store) {
            pending = 0
            loading = false
            return
        }
        pending = store.requestHistory(table, Math.round(aFrom), Math.round(aTo), aPoints)
        loading = pending > 0
        if (loading && !timerSlow.running)
            timerSlow.restart()
    }

    function take(aRequest, aPlot) {
        if (aRequest !== pending)
            return
        loading = false
        slow = false
        timerSlow.stop()
        busy = aPlot.busy
        if (busy)
            return
        answer = aPlot
        answerTable = table
        showIn(itemUnits.units)
    }

    function showIn(aUnits) {
        history = answer ? answer.inUnits(quantity, aUnits) : null
        shown()
    }

    // Figures with the decimals and the unit of the answer shown.
    function valueText(aValue) {
        return aValue.toFixed(history.decimals) + " " + history.unit
    }

    // The bucket that holds aSeconds, or an empty map.
    function bucketAt(aSeconds) {
        return measured && history && history.to > history.from ? history.bucketAt(aSeconds) : ({})
    }

    // This sensor's line of the readout at aSeconds.
    function readoutLine(aSeconds) {
        if (!measured)
            return name + ": not measured"
        var bucket = bucketAt(aSeconds)
        if (bucket.start === undefined || bucket.minutes === 0)
            return name + ": " + (busy && !history ? "busy" : "no data")
        return name + ": avg " + valueText(bucket.avg) + "   min " + valueText(bucket.min)
                + "   max " + valueText(bucket.max)
    }

    Connections {
        target: rootSeries.store
        function onHistoryAnswered(aRequest, aPlot) { rootSeries.take(aRequest, aPlot) }
        function onMinuteWritten(aTimestamp) { rootSeries.askAgain() }
        function onFeedDataFinished() {
            if (rootSeries.busy && !rootSeries.loading)
                rootSeries.askAgain()
        }
    }

    // "busy" on the legend only for an answer that takes longer than a glance.
    Timer {
        id: timerSlow
        interval: 150
        onTriggered: rootSeries.slow = rootSeries.loading
    }
}
