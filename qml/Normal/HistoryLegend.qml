import QtQuick 2.11
import QtQuick.Controls 2.4

// Compare's figures: a row per sensor with its colour, name, mean, lowest, highest and minutes
// stored of the answer drawn, "busy" while its store is locked or slow, "not measured" for a
// quantity it lacks. A click on a row draws that sensor's band.
Column {
    id: rootLegend
    objectName: "boxLegend"

    // The HistorySeries, in order.
    property var series: []
    signal picked(string aKey)

    spacing: 1

    // The figures of aSeries' answer, or why it has none.
    function figuresText(aSeries) {
        if (!aSeries.measured)
            return "not measured"
        var history = aSeries.history
        if (!history)
            return ""
        var stored = history.storedMinutes + " of " + history.rangeMinutes + " minutes stored"
        if (history.pointCount === 0)
            return stored
        return "mean " + aSeries.valueText(history.mean) + "  lowest "
                + aSeries.valueText(history.lowest) + "  highest "
                + aSeries.valueText(history.highest) + "  " + stored
    }

    Repeater {
        model: rootLegend.series
        Rectangle {
            id: row
            objectName: "legendRow_" + modelData.key
            readonly property var series: modelData
            readonly property bool banded: series.banded
            width: rootLegend.width
            height: 17
            radius: 3
            color: banded ? "#22ffffff" : "transparent"

            Row {
                id: rowContent
                anchors.verticalCenter: parent.verticalCenter
                x: 4
                spacing: 6
                // A line in the sensor's colour; with the band around it when picked.
                Rectangle {
                    id: swatch
                    objectName: "swatchLegend"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: row.banded ? 9 : 3
                    color: row.banded ? Qt.rgba(row.series.colour.r, row.series.colour.g,
                                                row.series.colour.b, 0.4)
                                      : row.series.colour
                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width
                        height: 3
                        color: row.series.colour
                    }
                }
                Label {
                    id: labelName
                    objectName: "textLegendName"
                    width: 90
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.bold: row.banded
                    text: row.series.name
                }
                // Cut with an ellipsis where the row ends (pressure's figures are the longest).
                Label {
                    objectName: "textLegendFigures"
                    width: Math.min(implicitWidth, row.width - 2 * rowContent.x - swatch.width
                                    - labelName.width - 2 * rowContent.spacing
                                    - (labelBusy.visible ? labelBusy.width + rowContent.spacing : 0))
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    opacity: row.series.measured ? 1 : 0.6
                    text: rootLegend.figuresText(row.series)
                }
                Label {
                    id: labelBusy
                    objectName: "textLegendBusy"
                    visible: row.series.measured && (row.series.busy || row.series.slow)
                    font.pixelSize: 11
                    color: "orange"
                    text: "busy"
                }
            }

            MouseArea {
                objectName: "areaLegendRow"
                anchors.fill: parent
                onClicked: rootLegend.picked(row.series.key)
            }
        }
    }
}
