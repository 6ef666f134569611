import QtQuick 2.11
import QtQuick.Window 2.11

Window {
    visible: true
    width: 100 +
}
