import QtQuick 2.11
import QtQuick.Controls.Material.impl 2.12

// The style's elevation shadow, drawn beneath its opaque parent in the parent's own pass. The
// style draws it through two offscreen layers per item, buffers that the window's first frame
// had to allocate, clear and fill; an opaque parent needs neither to hide the shadow behind it.
Item {
    id: rootShadow

    property int elevation: 0
    // The parent spans its container's width: the shadow runs past both ends, unrounded.
    property bool fullWidth: false

    // The style's three shadows (offset, blur, spread) for elevations 0 to 8; higher ones take 8.
    readonly property var levels: [
        [[0, 0, 0], [0, 0, 0], [0, 0, 0]],
        [[1, 3, 0], [1, 1, 0], [2, 1, -1]],
        [[1, 5, 0], [2, 2, 0], [3, 1, -2]],
        [[1, 8, 0], [3, 4, 0], [3, 3, -2]],
        [[2, 4, -1], [4, 5, 0], [1, 10, 0]],
        [[3, 5, -1], [5, 8, 0], [1, 14, 0]],
        [[3, 5, -1], [6, 10, 0], [1, 18, 0]],
        [[4, 5, -2], [7, 10, 1], [2, 16, 1]],
        [[5, 5, -3], [8, 10, 1], [3, 14, 2]]
    ]
    readonly property var shadows: levels[Math.max(0, Math.min(elevation, levels.length - 1))]

    anchors.fill: parent
    z: -1
    visible: elevation > 0

    BoxShadow {
        offsetY: rootShadow.shadows[0][0]
        blurRadius: rootShadow.shadows[0][1]
        spreadRadius: rootShadow.shadows[0][2]
        color: Qt.rgba(0, 0, 0, 0.2)
        fullWidth: rootShadow.fullWidth
        source: rootShadow.parent
    }

    BoxShadow {
        offsetY: rootShadow.shadows[1][0]
        blurRadius: rootShadow.shadows[1][1]
        spreadRadius: rootShadow.shadows[1][2]
        color: Qt.rgba(0, 0, 0, 0.14)
        fullWidth: rootShadow.fullWidth
        source: rootShadow.parent
    }

    BoxShadow {
        offsetY: rootShadow.shadows[2][0]
        blurRadius: rootShadow.shadows[2][1]
        spreadRadius: rootShadow.shadows[2][2]
        color: Qt.rgba(0, 0, 0, 0.12)
        fullWidth: rootShadow.fullWidth
        source: rootShadow.parent
    }
}
