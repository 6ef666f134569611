import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3
import QtTest 1.2
import Thermowisp.Test 1.0

// The Options page inside the real main window, each test in a fresh folder: it takes only what
// the program can use, says why beside the field, never writes a refused value, shows a value
// of the options file that cannot be used as wrong, and keeps a label on every field. Values
// are typed key by key into the focused field and confirmed with Return.
TestCase {
    id: testCase
    name: "OptionsPage"
    when: windowShown

    readonly property string optionsFile: "Thermowisp_Desktop.options.json"
    // 2023-11-14T22:13:20Z
    readonly property int start: 1700000000

    // A temperature rule in use, a pressure rule switched off, and a broker.
    readonly property var inUse: ({
        "alerts": [{ "quantity": "temperature", "above": 30, "enabled": true, "hysteresis": 1,
                     "forSeconds": 0 },
                   { "quantity": "pressure", "below": 980, "enabled": false }],
        "mqtt": { "host": "broker.local", "port": 1884, "topicPrefix": "flat",
                  "discoveryPrefix": "ha" }
    })

    readonly property string weekText: "must be whole seconds from 0 to 604800 (7 days)"
    readonly property string portText: "must be a whole number from 1 to 65535"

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

    function leaveOptions(aPage) {
        mouseClick(findChild(aPage.header, "buttonLeft"))
        tryCompare(child("navStack"), "depth", 1)
        tryCompare(child("navStack"), "busy", false)
    }

    // Scrolls the page so that aItem is in view, as the user would.
    function reveal(aPage, aItem) {
        var view = inPage(aPage, "viewOptions")
        var y = aItem.mapToItem(view.contentItem, 0, 0).y
        view.contentY = Math.max(0, Math.min(y - 60, view.contentHeight - view.height))
        frames.wait(win.contentItem)
    }

    // Clicks into the field, replaces its text by typing, and confirms with Return.
    function typeInto(aPage, aName, aText) {
        var field = inPage(aPage, aName)
        reveal(aPage, field)
        mouseClick(field)
        verify(field.activeFocus, aName + " did not take the focus")
        field.selectAll()
        if (aText.length > 0)
            keys.type(win, aText)
        else
            keys.click(win, Qt.Key_Delete)
        keys.click(win, Qt.Key_Return)
        return field
    }

    function clickSwitch(aPage, aName) {
        var control = inPage(aPage, aName)
        reveal(aPage, control)
        mouseClick(control)
        return control
    }

    function fileText() { return folder.readFile(optionsFile) }
    function stored() { return JSON.parse(fileText()) }

    function alertLines() {
        var model = child("listMessageLog")
        var lines = []
        for (var i = 0; i < model.count; ++i) {
            if (model.get(i).message.indexOf("Alert:") === 0)
                lines.push(model.get(i).message)
        }
        return lines
    }

    // Three polls a minute apart, so that any rule's duration in these tests is reached.
    function feed(aTemperature, aHumidity, aPressure) {
        for (var i = 0; i < 3; ++i)
            child("itemAlerts").evaluate(start + 60 * i, aTemperature, aHumidity, aPressure)
    }

    function isRed(aColor) { return aColor.r > 0.8 && aColor.g < 0.4 && aColor.b < 0.4 }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
    }

    // A damaged options file: every setting is back to its default, which the message dialog
    // says once, naming the file that was kept.
    function test_damaged_file_told_in_the_dialog() {
        verify(folder.writeFile(optionsFile, "{ \"reconnect\": tru"))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        var dialog = child("dialogSystemMessage")
        tryCompare(dialog, "opened", true)
        var text = child("textSystemMessage").text
        verify(text.indexOf(folder.path + "/" + optionsFile + ".bad") >= 0, text)
        verify(text.indexOf("the defaults are used") >= 0, text)
        verify(folder.exists(optionsFile + ".bad"))
    }

    function test_typed_value_refused_data() {
        return [
            { tag: "letters in a limit", field: "fieldAbove_temperature", typed: "warm",
              problem: "problemAbove_temperature", text: "Upper limit: must be a number",
              shown: "30" },
            { tag: "letters in a limit not set yet", field: "fieldBelow_humidity", typed: "dry",
              problem: "problemBelow_humidity", text: "Lower limit: must be a number",
              shown: "" },
            { tag: "negative hysteresis", field: "fieldHysteresis_temperature", typed: "-1",
              problem: "problemHysteresis_temperature",
              text: "Hysteresis: must be a number, 0 or more", shown: "1" },
            { tag: "fractional duration", field: "fieldFor_pressure", typed: "1.5",
              problem: "problemFor_pressure", text: "Minimum duration: " + weekText,
              shown: "60" },
            { tag: "duration beyond a week", field: "fieldFor_temperature", typed: "604801",
              problem: "problemFor_temperature", text: "Minimum duration: " + weekText,
              shown: "0" },
            { tag: "port beyond 65535", field: "fieldMqttPort", typed: "99999",
              problem: "problemMqttPort", text: "Port: " + portText, shown: "1884" },
            { tag: "port 0", field: "fieldMqttPort", typed: "0",
              problem: "problemMqttPort", text: "Port: " + portText, shown: "1884" },
            { tag: "port in letters", field: "fieldMqttPort", typed: "mqtt",
              problem: "problemMqttPort", text: "Port: " + portText, shown: "1884" },
            { tag: "# in the topic prefix", field: "fieldTopicPrefix", typed: "home/#",
              problem: "problemTopicPrefix", text: "Topic prefix: must not contain \"+\" or \"#\"",
              shown: "flat" },
            { tag: "blank in the topic prefix", field: "fieldTopicPrefix", typed: "my home",
              problem: "problemTopicPrefix", text: "Topic prefix: must not contain spaces",
              shown: "flat" },
            { tag: "+ in the discovery prefix", field: "fieldDiscoveryPrefix", typed: "ha+",
              problem: "problemDiscoveryPrefix",
              text: "Discovery prefix: must not contain \"+\" or \"#\"", shown: "ha" },
            { tag: "$ first in the discovery prefix", field: "fieldDiscoveryPrefix", typed: "$SYS",
              problem: "problemDiscoveryPrefix",
              text: "Discovery prefix: must not start with \"$\"", shown: "ha" }
        ]
    }

    // Nothing written, the reason beside the field, the text kept; a new visit shows the file.
    function test_typed_value_refused(data) {
        openWindow(inUse)
        var before = fileText()
        var page = openOptions()
        var problem = inPage(page, data.problem)
        compare(inPage(page, data.field).text, data.shown)
        verify(!problem.visible)

        var field = typeInto(page, data.field, data.typed)
        compare(fileText(), before)
        compare(field.text, data.typed)
        verify(isRed(field.color), String(field.color))
        verify(problem.visible)
        compare(problem.text, data.text)

        leaveOptions(page)
        compare(fileText(), before)
        page = openOptions()
        field = inPage(page, data.field)
        compare(field.text, data.shown)
        verify(!isRed(field.color), String(field.color))
        verify(!inPage(page, data.problem).visible)
    }

    // Until it is corrected, the refused text stays, also while other values of the same rule
    // or section are written; once corrected, it is written and the reason goes.
    function test_refused_then_corrected_data() {
        return [
            { tag: "limit", field: "fieldAbove_temperature", refused: "warm",
              other: "fieldHysteresis_temperature", otherText: "2", problem: "problemAbove_temperature",
              corrected: "26,5", shown: "26.5",
              written: function(aOptions) {
                  return [aOptions.alerts[0].above, aOptions.alerts[0].hysteresis]
              },
              before: [30, 1], between: [30, 2], after: [26.5, 2] },
            { tag: "port", field: "fieldMqttPort", refused: "99999",
              other: "fieldTopicPrefix", otherText: "attic", problem: "problemMqttPort",
              corrected: "8884", shown: "8884",
              written: function(aOptions) {
                  return [aOptions.mqtt.port, aOptions.mqtt.topicPrefix]
              },
              before: [1884, "flat"], between: [1884, "attic"], after: [8884, "attic"] }
        ]
    }

    function test_refused_then_corrected(data) {
        openWindow(inUse)
        var page = openOptions()
        var field = typeInto(page, data.field, data.refused)
        var problem = inPage(page, data.problem)
        verify(problem.visible)
        compare(data.written(stored()), data.before)

        typeInto(page, data.other, data.otherText)
        compare(data.written(stored()), data.between)
        compare(field.text, data.refused)
        verify(problem.visible)

        typeInto(page, data.field, data.corrected)
        compare(data.written(stored()), data.after)
        compare(field.text, data.shown)
        verify(!problem.visible)
        verify(!isRed(field.color), String(field.color))
    }

    function test_refused_value_never_used_data() {
        return [
            { tag: "letters in a limit, then switched on", options: {},
              field: "fieldAbove_temperature", typed: "warm",
              switchName: "switchAbove_temperature", reading: 21.5, alert: "" },
            { tag: "negative hysteresis of a rule in use", options: inUse,
              field: "fieldHysteresis_temperature", typed: "-1", switchName: "",
              reading: 31, alert: "Alert: Temperature above 30.0 °C, 31.00 °C at " }
        ]
    }

    // A refused value never reaches the alerts: no alert at 0, and the rule in use stays as the
    // user set it.
    function test_refused_value_never_used(data) {
        openWindow(data.options)
        var before = fileText()
        var page = openOptions()
        typeInto(page, data.field, data.typed)
        if (data.switchName !== "") {
            var control = clickSwitch(page, data.switchName)
            verify(!control.checked, "switched on without a limit")
            verify(inPage(page, "problemAbove_temperature").visible)
        }
        compare(fileText(), before)
        leaveOptions(page)

        feed(data.reading, 45, 1000)
        compare(child("itemAlerts").temperatureActive, data.alert !== "")
        var lines = alertLines()
        if (data.alert === "") {
            compare(lines, [])
        } else {
            compare(lines.length, 1, lines.join("\n"))
            compare(lines[0].indexOf(data.alert), 0, lines[0])
        }
    }

    function test_file_value_shown_wrong_data() {
        return [
            { tag: "limit as text",
              options: { "alerts": [{ "quantity": "temperature", "above": "warm",
                                      "enabled": true }] },
              field: "fieldAbove_temperature", shown: "warm", red: true,
              problem: "problemAbove_temperature", text: "Upper limit: must be a number",
              switchName: "switchAbove_temperature" },
            { tag: "negative hysteresis",
              options: { "alerts": [{ "quantity": "humidity", "below": 30, "enabled": true,
                                      "hysteresis": -2, "forSeconds": 0 }] },
              field: "fieldHysteresis_humidity", shown: "-2", red: true,
              problem: "problemHysteresis_humidity",
              text: "Hysteresis: must be a number, 0 or more",
              ruleProblem: "problemBelow_humidity",
              ruleText: "Lower limit: not used, as \"hysteresis\" is not a number of 0 or more",
              switchName: "switchBelow_humidity" },
            { tag: "fractional duration",
              options: { "alerts": [{ "quantity": "pressure", "above": 1030, "enabled": true,
                                      "forSeconds": 2.5 }] },
              field: "fieldFor_pressure", shown: "2.5", red: true,
              problem: "problemFor_pressure", text: "Minimum duration: " + weekText,
              ruleProblem: "problemAbove_pressure",
              ruleText: "Upper limit: not used, as \"forSeconds\" is not a whole number of seconds",
              switchName: "switchAbove_pressure" },
            { tag: "switch neither on nor off",
              options: { "alerts": [{ "quantity": "temperature", "below": 5,
                                      "enabled": "yes", "forSeconds": 0 }] },
              field: "fieldBelow_temperature", shown: "5", red: false,
              problem: "problemBelow_temperature",
              text: "Lower limit: not used, as \"enabled\" is not true or false",
              switchName: "switchBelow_temperature" },
            { tag: "port beyond 65535", options: { "mqtt": { "port": 99999 } },
              field: "fieldMqttPort", shown: "99999", red: true,
              problem: "problemMqttPort", text: "Port: " + portText },
            { tag: "port as text", options: { "mqtt": { "port": "fast" } },
              field: "fieldMqttPort", shown: "fast", red: true,
              problem: "problemMqttPort", text: "Port: " + portText },
            { tag: "# in the topic prefix", options: { "mqtt": { "topicPrefix": "home/#" } },
              field: "fieldTopicPrefix", shown: "home/#", red: true,
              problem: "problemTopicPrefix",
              text: "Topic prefix: must not contain \"+\" or \"#\"" },
            { tag: "$ first in the discovery prefix",
              options: { "mqtt": { "discoveryPrefix": "$SYS" } },
              field: "fieldDiscoveryPrefix", shown: "$SYS", red: true,
              problem: "problemDiscoveryPrefix",
              text: "Discovery prefix: must not start with \"$\"" }
        ]
    }

    // A hand-edited value that cannot be used is shown as it is, marked, with the reason; its
    // rule is off and is not evaluated.
    function test_file_value_shown_wrong(data) {
        openWindow(data.options)
        var page = openOptions()
        var field = inPage(page, data.field)
        compare(field.text, data.shown)
        compare(isRed(field.color), data.red, String(field.color))
        var problem = inPage(page, data.problem)
        verify(problem.visible)
        compare(problem.text, data.text)
        if (data.ruleProblem !== undefined) {
            verify(inPage(page, data.ruleProblem).visible)
            compare(inPage(page, data.ruleProblem).text, data.ruleText)
        }
        if (data.switchName !== undefined)
            verify(!inPage(page, data.switchName).checked, "a rule that is not used shown on")
        leaveOptions(page)

        // Beyond every limit of the rows above.
        feed(-40, 0, 1100)
        var alerts = child("itemAlerts")
        verify(!alerts.temperatureActive && !alerts.humidityActive && !alerts.pressureActive)
        compare(alertLines(), [])
    }

    // Editing one value of a hand-edited rule writes that value only: the limit, the damaged
    // hysteresis and keys this version does not know stay as the user wrote them.
    function test_edit_keeps_the_rules_other_values() {
        openWindow({ "alerts": [{ "quantity": "temperature", "above": 28, "enabled": true,
                                  "hysteresis": -1, "forSeconds": 30, "note": "attic" }] })
        var page = openOptions()
        compare(inPage(page, "fieldAbove_temperature").text, "28")
        compare(inPage(page, "fieldHysteresis_temperature").text, "-1")
        verify(!inPage(page, "switchAbove_temperature").checked)

        typeInto(page, "fieldFor_temperature", "45")
        compare(JSON.stringify(stored().alerts),
                JSON.stringify([{ "above": 28, "enabled": true, "forSeconds": 45,
                                  "hysteresis": -1, "note": "attic",
                                  "quantity": "temperature" }]))
        compare(inPage(page, "fieldFor_temperature").text, "45")
        verify(inPage(page, "problemHysteresis_temperature").visible)
        verify(!inPage(page, "switchAbove_temperature").checked)

        // Corrected, the rule is used as the user set it.
        typeInto(page, "fieldHysteresis_temperature", "0.5")
        compare(JSON.stringify(stored().alerts),
                JSON.stringify([{ "above": 28, "enabled": true, "forSeconds": 45,
                                  "hysteresis": 0.5, "note": "attic",
                                  "quantity": "temperature" }]))
        verify(!inPage(page, "problemHysteresis_temperature").visible)
        verify(!inPage(page, "problemAbove_temperature").visible)
        verify(inPage(page, "switchAbove_temperature").checked)
        leaveOptions(page)

        feed(29, 45, 1000)
        var lines = alertLines()
        compare(lines.length, 1, lines.join("\n"))
        compare(lines[0].indexOf("Alert: Temperature above 28.0 °C"), 0, lines[0])
    }

    // With °F chosen, a limit is typed and shown in °F and kept in °C, converted once: switching
    // it on and editing the hysteresis leave it exactly as it is. The rule fires at the °C
    // value and says so in °F.
    function test_limit_typed_in_fahrenheit() {
        openWindow({ "units": { "temperature": "F", "pressure": "inHg" } })
        var page = openOptions()
        compare(inPage(page, "labelLimits_temperature").text, "Temperature (°F)")
        compare(inPage(page, "labelLimits_pressure").text, "Pressure (inHg)")
        compare(inPage(page, "fieldHysteresis_temperature").text, "0.9")

        typeInto(page, "fieldAbove_temperature", "84.2")
        compare(JSON.stringify(stored().alerts),
                JSON.stringify([{ "above": 29, "enabled": false, "forSeconds": 60,
                                  "hysteresis": 0.5, "quantity": "temperature" }]))
        compare(inPage(page, "fieldAbove_temperature").text, "84.2")

        verify(clickSwitch(page, "switchAbove_temperature").checked)
        typeInto(page, "fieldHysteresis_temperature", "1.8")
        compare(JSON.stringify(stored().alerts),
                JSON.stringify([{ "above": 29, "enabled": true, "forSeconds": 60,
                                  "hysteresis": 1, "quantity": "temperature" }]))
        compare(inPage(page, "fieldAbove_temperature").text, "84.2")
        compare(inPage(page, "fieldHysteresis_temperature").text, "1.8")
        leaveOptions(page)

        feed(29.1, 45, 1000)
        var lines = alertLines()
        compare(lines.length, 1, lines.join("\n"))
        compare(lines[0].indexOf("Alert: Temperature above 84.2 °F, 84.38 °F at "), 0, lines[0])
    }

    function test_field_keeps_a_label_data() {
        return [
            { tag: "host", field: "fieldMqttHost", label: "labelMqttHost", text: "Broker host",
              filled: true },
            { tag: "port", field: "fieldMqttPort", label: "labelMqttPort", text: "Port",
              filled: true },
            { tag: "CA file", field: "fieldMqttCaFile", label: "labelMqttCaFile",
              text: "CA file", filled: true },
            { tag: "user", field: "fieldMqttUser", label: "labelMqttUser", text: "User name",
              filled: true },
            // Emptied once it went to the keyring.
            { tag: "password", field: "fieldMqttPassword", label: "labelMqttPassword",
              text: "Password", filled: false },
            { tag: "topic prefix", field: "fieldTopicPrefix", label: "labelTopicPrefix",
              text: "Topic prefix", filled: true },
            { tag: "discovery prefix", field: "fieldDiscoveryPrefix",
              label: "labelDiscoveryPrefix", text: "Discovery prefix", filled: true }
        ]
    }

    // A label above each field that stays while the field holds text.
    function test_field_keeps_a_label(data) {
        openWindow({ "mqtt": { "host": "broker.local", "tls": true, "caFile": "/etc/ca.pem",
                               "username": "me", "topicPrefix": "flat",
                               "discoveryPrefix": "ha" } })
        var page = openOptions()
        var field = inPage(page, data.field)
        compare(field.text.length > 0, data.filled, field.text)
        var label = inPage(page, data.label)
        verify(label.visible)
        compare(label.text, data.text)
        var labelAt = label.mapToItem(page, 0, 0)
        var fieldAt = field.mapToItem(page, 0, 0)
        compare(labelAt.x, fieldAt.x)
        verify(labelAt.y + label.height <= fieldAt.y + 1, "the label is not above the field")
        verify(fieldAt.y - (labelAt.y + label.height) < 20, "the label is far from the field")
    }

    // A unit the program does not know, written into the file by hand, is shown as the file has
    // it, with the reason in red, until a known one is chosen.
    function test_unknown_unit_shown_red_data() {
        return [
            { tag: "psi", units: { "pressure": "psi" }, combo: "comboPressureUnit",
              problem: "problemPressureUnit", shown: "psi", pick: 1, picked: "kPa", key: "pressure",
              text: "Pressure unit: \"psi\" is not one of hPa, kPa, mmHg, inHg; hPa is shown" },
            { tag: "a number", units: { "temperature": 5 }, combo: "comboTemperatureUnit",
              problem: "problemTemperatureUnit", shown: "5", pick: 1, picked: "F",
              key: "temperature", text: "Temperature unit: 5 is not one of C, F; °C is shown" },
        ]
    }

    function test_unknown_unit_shown_red(data) {
        openWindow({ "units": data.units })
        var page = openOptions()
        var combo = inPage(page, data.combo)
        var problem = inPage(page, data.problem)
        compare(combo.displayText, data.shown)
        verify(problem.visible)
        compare(problem.text, data.text)
        verify(Qt.colorEqual(problem.color, Material.color(Material.Red)))
        combo.currentIndex = data.pick
        combo.activated(data.pick)
        tryCompare(problem, "visible", false)
        compare(combo.displayText, combo.currentText)
        compare(stored().units[data.key], data.picked)
    }

    // The minimum duration fields of the three quantities line up, whatever the units.
    function test_duration_fields_line_up_data() {
        return [
            { tag: "°C and hPa", units: { "temperature": "C", "pressure": "hPa" } },
            { tag: "°F and mmHg", units: { "temperature": "F", "pressure": "mmHg" } },
            { tag: "°C and inHg", units: { "temperature": "C", "pressure": "inHg" } },
        ]
    }

    function test_duration_fields_line_up(data) {
        openWindow({ "units": data.units })
        var page = openOptions()
        var xs = ["temperature", "humidity", "pressure"].map(function(aQuantity) {
            return inPage(page, "fieldFor_" + aQuantity).mapToItem(page, 0, 0).x
        })
        compare(xs[1], xs[0], JSON.stringify(xs))
        compare(xs[2], xs[0], JSON.stringify(xs))
    }
}
