import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// The real window on a machine without any session bus (the test command points the bus's
// address nowhere): desktop notifications cannot be delivered, and the Options page says so
// from the start and after alerts fired.
TestCase {
    id: testCase
    name: "NoSessionBus"
    when: windowShown

    property var folder
    property var win

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }
    SessionBus { id: bus }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function openWindow(aOptions) {
        verify(folder.writeFile("Thermowisp_Desktop.options.json", JSON.stringify(aOptions)))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
    }

    function openOptions() {
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        var drawer = child("itemDrawer")
        tryCompare(drawer, "position", 1)
        mouseClick(child("menuOptions"))
        tryCompare(child("navStack"), "busy", false)
        tryCompare(drawer, "position", 0)
        tryCompare(drawer, "visible", false)
        var page = child("navStack").currentItem
        compare(page.objectName, "pageOptions")
        return page
    }

    function leaveOptions(aPage) {
        mouseClick(findChild(aPage.header, "buttonLeft"))
        tryCompare(child("navStack"), "depth", 1)
        tryCompare(child("navStack"), "busy", false)
    }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
    }

    function test_notifications_note() {
        verify(!bus.connected, "a session bus answers; run with DBUS_SESSION_BUS_ADDRESS "
               + "pointing nowhere (ctest does)")
        openWindow({ "alerts": [
            { "quantity": "temperature", "above": 25, "enabled": true, "forSeconds": 0 },
            { "quantity": "humidity", "above": 40, "enabled": true, "forSeconds": 0 }] })
        var alerts = child("itemAlerts")
        compare(alerts.notificationsAvailable, false)
        var page = openOptions()
        verify(findChild(page, "textNotificationsUnavailable").visible,
               "no note before any alert")
        leaveOptions(page)

        // Two alerts fire; each goes to the log and the home page.
        alerts.evaluate(1700000000, 30, 50, NaN)
        verify(alerts.temperatureActive && alerts.humidityActive)
        compare(alerts.notificationsAvailable, false)
        page = openOptions()
        verify(findChild(page, "textNotificationsUnavailable").visible,
               "no note after two alerts")
    }
}
