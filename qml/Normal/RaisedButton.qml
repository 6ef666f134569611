import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.12
import QtQuick.Controls.Material.impl 2.12

// A push button that looks as the style's own, its shadow drawn beneath it instead of through
// offscreen layers (see ElevationShadow.qml). Not for checkable buttons: it has no check mark.
Button {
    id: rootButton

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: rootButton.Material.buttonHeight
        radius: 2
        color: !rootButton.enabled ? rootButton.Material.buttonDisabledColor
                                   : rootButton.highlighted ? rootButton.Material.highlightedButtonColor
                                                            : rootButton.Material.buttonColor

        // The style shows no shadow where the button has no colour of its own (a flat button).
        ElevationShadow {
            elevation: rootButton.enabled && rootButton.Material.buttonColor.a > 0
                       ? rootButton.Material.elevation : 0
        }

        Ripple {
            clipRadius: 2
            width: parent.width
            height: parent.height
            pressed: rootButton.pressed
            anchor: rootButton
            active: rootButton.down || rootButton.visualFocus || rootButton.hovered
            color: rootButton.flat && rootButton.highlighted ? rootButton.Material.highlightedRippleColor
                                                             : rootButton.Material.rippleColor
        }
    }
}
