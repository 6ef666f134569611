import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// The Options page's alert limits per sensor, on the real window: "Limits for" only with other
// sensors; a sensor without its own rule shows the general limits greyed, an edit there makes
// its own rule, "Use All sensors" removes it again, and a rule of a removed sensor stays in the
// file untouched. Values are typed key by key and confirmed with Return.
TestCase {
    id: testCase
    name: "AlertLimitsPerSensor"
    when: windowShown

    readonly property string optionsFile: "Thermowisp_Desktop.options.json"
    readonly property var general: ({ "quantity": "temperature", "above": 25, "enabled": true,
                                      "hysteresis": 0.5, "forSeconds": 30 })
    readonly property var goneRule: ({ "quantity": "humidity", "below": 20, "enabled": true,
                                       "sensor": "gone" })

    property var folder
    property var win

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }
    WindowKeys { id: keys }

    function openWindow(aOptions) {
        verify(folder.writeFile(optionsFile, JSON.stringify(aOptions, null, 4)))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function inPage(aPage, aName) {
        var found = findChild(aPage, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function openOptions() {
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        var drawer = child("itemDrawer")
        tryCompare(drawer, "position", 1)
        mouseClick(child("menuOptions"))
        tryCompare(child("navStack"), "busy", false)
        // The closing menu's overlay takes the clicks until it is gone.
        tryCompare(drawer, "position", 0)
        tryCompare(drawer, "visible", false)
        var page = child("navStack").currentItem
        compare(page.objectName, "pageOptions")
        waitForItemPolished(page)
        return page
    }

    function reveal(aPage, aItem) {
        var view = inPage(aPage, "viewOptions")
        var y = aItem.mapToItem(view.contentItem, 0, 0).y
        view.contentY = Math.max(0, Math.min(y - 60, view.contentHeight - view.height))
        frames.wait(win.contentItem)
    }

    function typeInto(aPage, aName, aText) {
        var field = inPage(aPage, aName)
        reveal(aPage, field)
        mouseClick(field)
        verify(field.activeFocus, aName + " did not take the focus")
        field.selectAll()
        keys.type(win, aText)
        keys.click(win, Qt.Key_Return)
        return field
    }

    // Chooses entry aIndex of "Limits for" with the pointer.
    function limitsFor(aPage, aIndex) {
        var combo = inPage(aPage, "comboBoxLimitsFor")
        reveal(aPage, combo)
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        waitForItemPolished(combo.popup.contentItem)
        mouseClick(combo.popup.contentItem.itemAtIndex(aIndex))
        tryCompare(combo.popup, "visible", false)
        return combo
    }

    function stored() { return JSON.parse(folder.readFile(optionsFile)) }

    function greyed(aPage, aName) { return inPage(aPage, aName).opacity < 1 }

    function withCellar(aAlerts) {
        return { "alerts": aAlerts,
                 "sensors": { "others": [{ "key": "cellar", "name": "Cellar",
                                           "port": folder.path + "/no-cellar" }] } }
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

    // Without other sensors there is no choice and the limits are those of all sensors, as
    // always: a rule the file has for the main sensor is left alone.
    function test_no_choice_without_other_sensors() {
        var mainRule = { "quantity": "temperature", "above": 40, "enabled": true,
                         "sensor": "main" }
        openWindow({ "alerts": [general, mainRule] })
        var page = openOptions()
        verify(!inPage(page, "limitsFor").visible)
        compare(inPage(page, "limitsTemperature").sensor, "")
        compare(inPage(page, "fieldAbove_temperature").text, "25")
        verify(!greyed(page, "fieldAbove_temperature"))
        verify(!inPage(page, "textUsesAll_temperature").visible)
        verify(!inPage(page, "buttonUseAll_temperature").visible)
        typeInto(page, "fieldAbove_temperature", "26")
        var alerts = stored().alerts
        compare(alerts.length, 2)
        compare(alerts[0].above, 26)
        compare(alerts[0].sensor, undefined)
        compare(alerts[1], mainRule)
    }

    // A sensor without its own rule shows the general one greyed; typing a limit there makes
    // its own rule and leaves the general one; "Use All sensors" gives it back.
    function test_own_rule_made_and_removed() {
        openWindow(withCellar([general, goneRule]))
        var page = openOptions()
        var combo = inPage(page, "comboBoxLimitsFor")
        verify(inPage(page, "limitsFor").visible)
        compare(combo.count, 3)
        compare(combo.currentText, "All sensors")
        compare(combo.model[1], child("itemSensors").mainName)
        compare(combo.model[2], "Cellar")
        verify(!greyed(page, "fieldAbove_temperature"))
        verify(!inPage(page, "textUsesAll_temperature").visible)

        limitsFor(page, 2)
        compare(combo.currentText, "Cellar")
        compare(inPage(page, "limitsTemperature").sensor, "cellar")
        compare(inPage(page, "fieldAbove_temperature").text, "25")
        verify(inPage(page, "switchAbove_temperature").checked)
        verify(greyed(page, "fieldAbove_temperature"))
        verify(greyed(page, "switchAbove_temperature"))
        verify(greyed(page, "rowShared_temperature"))
        verify(inPage(page, "textUsesAll_temperature").visible)
        compare(inPage(page, "textUsesAll_temperature").text, "uses All sensors")
        verify(!inPage(page, "buttonUseAll_temperature").visible)

        typeInto(page, "fieldAbove_temperature", "-15")
        var alerts = stored().alerts
        compare(alerts.length, 3)
        compare(alerts[0], general)
        compare(alerts[1], goneRule)
        compare(alerts[2], { "quantity": "temperature", "above": -15, "enabled": true,
                             "hysteresis": 0.5, "forSeconds": 30, "sensor": "cellar" })
        verify(!greyed(page, "fieldAbove_temperature"))
        // The lower limit has no rule of its own yet, nor has humidity.
        verify(greyed(page, "fieldBelow_temperature"))
        verify(!greyed(page, "rowShared_temperature"))
        verify(!inPage(page, "textUsesAll_temperature").visible)
        verify(inPage(page, "buttonUseAll_temperature").visible)
        verify(inPage(page, "textUsesAll_humidity").visible)

        // The others still show the general limit: all sensors ungreyed, the main greyed.
        limitsFor(page, 0)
        compare(inPage(page, "fieldAbove_temperature").text, "25")
        verify(!greyed(page, "fieldAbove_temperature"))
        verify(!inPage(page, "buttonUseAll_temperature").visible)
        limitsFor(page, 1)
        compare(inPage(page, "fieldAbove_temperature").text, "25")
        verify(greyed(page, "fieldAbove_temperature"))

        limitsFor(page, 2)
        compare(inPage(page, "fieldAbove_temperature").text, "-15")
        var useAll = inPage(page, "buttonUseAll_temperature")
        reveal(page, useAll)
        mouseClick(useAll)
        compare(stored().alerts, [general, goneRule])
        compare(inPage(page, "fieldAbove_temperature").text, "25")
        verify(greyed(page, "fieldAbove_temperature"))
        verify(inPage(page, "textUsesAll_temperature").visible)
    }

    // The greyed switch of a sensor switches off only that sensor's alert: its own rule, off,
    // silences the general one for it (a freezer's "above").
    function test_own_rule_switched_off() {
        openWindow(withCellar([general]))
        var page = openOptions()
        limitsFor(page, 2)
        var onOff = inPage(page, "switchAbove_temperature")
        reveal(page, onOff)
        mouseClick(onOff)
        var alerts = stored().alerts
        compare(alerts.length, 2)
        compare(alerts[0], general)
        compare(alerts[1].enabled, false)
        compare(alerts[1].above, 25)
        compare(alerts[1].sensor, "cellar")
        verify(!onOff.checked)
        verify(!greyed(page, "switchAbove_temperature"))
        limitsFor(page, 0)
        verify(inPage(page, "switchAbove_temperature").checked)
    }

    // A removed sensor's rule stays in the file as it was and is no longer offered; the choice
    // goes back to all sensors.
    function test_removed_sensor_keeps_its_rule() {
        var own = { "quantity": "temperature", "above": 8, "enabled": false, "sensor": "cellar" }
        openWindow(withCellar([general, own]))
        var page = openOptions()
        limitsFor(page, 2)
        compare(inPage(page, "fieldAbove_temperature").text, "8")
        child("itemSensors").remove("cellar")
        tryCompare(inPage(page, "limitsFor"), "visible", false)
        compare(inPage(page, "limitsTemperature").sensor, "")
        compare(inPage(page, "fieldAbove_temperature").text, "25")
        compare(stored().alerts, [general, own])
    }
}
