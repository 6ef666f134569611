import QtQuick 2.11
import QtQuick.Controls 2.4
import QtCharts 2.2

// Reference for the start-up benchmark: a bare Controls 2 window with one chart view.
ApplicationWindow {
    width: 600
    height: 600
    visible: true

    ChartView {
        anchors.fill: parent
        LineSeries {
            XYPoint { x: 0; y: 0 }
            XYPoint { x: 1; y: 1 }
        }
    }
}
