import QtQuick 2.11

// Compare: one line per sensor over the page's plot, each from its own store's answers. The
// page lays out one time axis over the union of the answers' ranges and one value axis over
// their extremes (combined()); the grid is the page's own chart's.
Item {
    id: rootCompare
    objectName: "itemCompare"

    // {key, name, colour, store} per sensor, the main sensor first; none while not comparing.
    property var sensors: []
    // The sensor whose band is drawn.
    property string bandKey: "main"
    property double timeFrom: 0
    property double timeTo: 1
    property double valueMin: 0
    property double valueMax: 1
    // The series, in the sensors' order.
    property var series: []
    property bool loading: false
    // A series took an answer (or dropped one); a series' store wants it asked again.
    signal shown()
    signal askAgain(var aSeries)

    function ask(aQuantity, aTable, aFrom, aTo, aPoints) {
        for (var i = 0; i < series.length; ++i)
            series[i].ask(aQuantity, aTable, aFrom, aTo, aPoints)
        updateLoading()
    }

    function updateLoading() {
        loading = series.some(function(aSeries) { return aSeries.loading })
    }

    function showIn(aUnits) {
        for (var i = 0; i < series.length; ++i)
            series[i].showIn(aUnits)
    }

    // One range for all answers shown: from the earliest start to the latest end; the value
    // range over the lines drawn, unit and decimals of the first.
    function combined() {
        var all = { "from": 0, "to": 0, "pointCount": 0, "storedMinutes": 0, "rangeMinutes": 0,
                    "lowest": 0, "highest": 0, "unit": "", "decimals": 2 }
        var first = true
        for (var i = 0; i < series.length; ++i) {
            var history = series[i].measured ? series[i].history : null
            if (!history)
                continue
            if (first) {
                all.from = history.from
                all.to = history.to
                all.unit = history.unit
                all.decimals = history.decimals
            }
            all.from = Math.min(all.from, history.from)
            all.to = Math.max(all.to, history.to)
            all.storedMinutes += history.storedMinutes
            first = false
            if (history.pointCount === 0)
                continue
            all.lowest = all.pointCount === 0 ? history.lowest : Math.min(all.lowest, history.lowest)
            all.highest = all.pointCount === 0 ? history.highest
                                                : Math.max(all.highest, history.highest)
            all.pointCount += history.pointCount
        }
        all.rangeMinutes = Math.round((all.to - all.from) / 60)
        return all
    }

    // The bucket the readout's first line names at aSeconds: the banded sensor's, else the
    // first that has one.
    function spanBucket(aSeconds) {
        var ordered = series.filter(function(aSeries) { return aSeries.banded })
                .concat(series.filter(function(aSeries) { return !aSeries.banded }))
        for (var i = 0; i < ordered.length; ++i) {
            var bucket = ordered[i].bucketAt(aSeconds)
            if (bucket.start !== undefined)
                return bucket
        }
        return ({})
    }

    // Below the span, one line per sensor.
    function readoutLines(aSeconds) {
        return series.map(function(aSeries) { return aSeries.readoutLine(aSeconds) })
    }

    Repeater {
        id: repeaterSeries
        model: rootCompare.sensors
        onItemAdded: {
            var list = rootCompare.series.slice()
            list.splice(index, 0, item)
            rootCompare.series = list
        }
        onItemRemoved: {
            rootCompare.series = rootCompare.series.filter(function(aSeries) {
                return aSeries !== item
            })
        }
        HistorySeries {
            id: series
            key: modelData.key
            name: modelData.name
            colour: modelData.colour
            store: modelData.store
            banded: rootCompare.bandKey === key
            width: rootCompare.width
            height: rootCompare.height
            timeFrom: rootCompare.timeFrom
            timeTo: rootCompare.timeTo
            valueMin: rootCompare.valueMin
            valueMax: rootCompare.valueMax
            onShown: {
                rootCompare.updateLoading()
                rootCompare.shown()
            }
            onLoadingChanged: rootCompare.updateLoading()
            onAskAgain: rootCompare.askAgain(series)
        }
    }
}
