import QtQuick 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import Thermowisp.Test 1.0

// Threshold alerts on the real window, a simulated sensor and a private session bus (see
// session.conf) that has no notification service until a test starts its stand-in, which
// records every call. Polls are driven with a fake clock; the sensor's values are set between
// them.
TestCase {
    id: testCase
    name: "Alerts"
    when: windowShown

    readonly property int minute: 1700000040

    property var folder
    property var win
    property real fakeMs: 0

    NotificationService { id: service }
    NotificationService { id: rival }
    SimSensor { id: sim }
    SimSensor { id: cellarSim }
    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        if (!found)
            found = findChild(win, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function home() { return child("pageHome") }
    function dialog() { return child("dialogSystemMessage") }
    function clock(aSeconds) { return Qt.formatDateTime(new Date(aSeconds * 1000), "hh:mm") }

    function logTexts() {
        var model = child("listMessageLog")
        var list = []
        for (var i = 0; i < model.count; ++i)
            list.push(model.get(i).message)
        return list
    }

    function notifies() {
        return service.calls().filter(function(c) { return c.method === "Notify" })
    }

    // aBeforeStart: called once the window is there, before Start.
    function open(aOptions, aBeforeStart) {
        verify(sim.start("sarvo", folder.path + "/sensor"))
        verify(folder.writeFile("Thermowisp_Desktop.conf",
                                "{\n    \"lastExportPath\": \"\",\n    \"portDesc\": \"Simulated\",\n"
                                + "    \"portName\": \"" + sim.portPath + "\"\n}\n"))
        verify(folder.writeFile("Thermowisp_Desktop.options.json", JSON.stringify(aOptions)))
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
        fakeMs = (minute - 40) * 1000
        home().currentTimeMs = function() { return testCase.fakeMs }
        if (aBeforeStart)
            aBeforeStart()
        mouseClick(child("buttonOpenPort"))
        verify(home().portOpened, child("itemUsbSensor").lastErrorMessage)
    }

    // One poll at aSeconds with the sensor reading aTemperature; returns how long it held the
    // window, in ms.
    function pollAt(aSeconds, aTemperature) {
        sim.setReading(aTemperature, 45.25, 101325)
        fakeMs = aSeconds * 1000
        var started = Date.now()
        home().updateTick()
        return Date.now() - started
    }

    function upperLimit(aLimit, aForSeconds) {
        return { "alerts": [{ "quantity": "temperature", "above": aLimit, "enabled": true,
                              "forSeconds": aForSeconds }] }
    }

    function cell() { return child("cellTemperature") }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
        wait(50)
        service.stop()
        rival.stop()
        sim.unplug()
        cellarSim.unplug()
    }

    function test_service_name_owned_once() {
        verify(service.start())
        compare(service.calls().length, 0)
        verify(!rival.start(), "a second service on the same bus finds the name taken")
        service.stop()
        verify(rival.start(), "the stopped service gave the name back")
    }

    // With °F chosen, the notification and the log read in °F; the rule still fires at its °C
    // value, 29 °C (84.2 °F), and not below it.
    function test_notification_in_chosen_unit() {
        verify(service.start())
        var options = upperLimit(29, 0)
        options.units = { "temperature": "F" }
        open(options)
        pollAt(minute - 35, 28.9)
        pollAt(minute - 30, 29.1)
        tryVerify(function() { return notifies().length === 1 }, 5000,
                  JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "Temperature above 84.2 °F")
        compare(notifies()[0].body, "Now 84.38 °F at " + clock(minute - 30) + ".")
        var log = logTexts()
        compare(log[log.length - 1], "Alert: Temperature above 84.2 °F, 84.38 °F at "
                + clock(minute - 30) + ".")
    }

    // One notification when the limit is crossed, none while it stays beyond, and the recovery
    // replacing it when it comes back, with how long it lasted.
    function test_crossing_and_back() {
        verify(service.start())
        open(upperLimit(25, 10))
        pollAt(minute - 35, 21.5)
        pollAt(minute - 30, 25.6)
        compare(notifies().length, 0)
        verify(!cell().alert)
        pollAt(minute - 25, 25.8)
        pollAt(minute - 20, 26.2) // 10 s beyond the limit
        tryVerify(function() { return service.calls().length === 1 }, 5000, JSON.stringify(service.calls()))
        var fired = notifies()[0]
        compare(fired.summary, "Temperature above 25.0 °C")
        compare(fired.body, "Now 26.20 °C at " + clock(minute - 20) + ".")
        compare(fired.replaces_id, 0)
        compare(fired.app_name, "Thermowisp Desktop")
        verify(cell().alert)
        verify(findChild(cell(), "labelAlert").visible)
        verify(Qt.colorEqual(findChild(cell(), "labelAlert").color, "red"))
        compare(findChild(cell(), "label").text + " " + findChild(cell(), "labelAlert").text,
                "Temperature: 26.20 °C")
        var log = logTexts()
        compare(log[log.length - 1], "Alert: Temperature above 25.0 °C, 26.20 °C at "
                + clock(minute - 20) + ".")

        // Beyond for long, and hovering inside the hysteresis band: nothing more.
        for (var s = minute - 15; s <= minute + 60; s += 5)
            pollAt(s, s % 10 === 0 ? 27 : 24.6)
        wait(200)
        compare(notifies().length, 1)
        verify(cell().alert)

        pollAt(minute + 65, 24.4)
        pollAt(minute + 70, 24.0)
        pollAt(minute + 75, 23.9)
        tryVerify(function() { return service.calls().length === 2 }, 5000, JSON.stringify(service.calls()))
        var back = notifies()[1]
        compare(back.summary, "Temperature back below 25.0 °C")
        compare(back.body, "It lasted 1 min. Now 23.90 °C at " + clock(minute + 75) + ".")
        compare(back.replaces_id, fired.id)
        verify(!cell().alert)
        compare(findChild(cell(), "label").text, "Temperature: 23.90 °C")
        log = logTexts()
        compare(log[log.length - 1], "Alert over: Temperature back below 25.0 °C after 1 min, "
                + "23.90 °C at " + clock(minute + 75) + ".")
    }

    // Stop ends the alert without a recovery notice: its notification is closed.
    function test_stop_closes_the_notification() {
        verify(service.start())
        open(upperLimit(25, 0))
        pollAt(minute - 35, 30)
        tryVerify(function() { return service.calls().length === 1 }, 5000, JSON.stringify(service.calls()))
        verify(cell().alert)
        mouseClick(child("buttonClosePort"))
        verify(!cell().alert)
        tryVerify(function() { return service.calls().length === 2 }, 5000, JSON.stringify(service.calls()))
        compare(service.calls()[1].method, "CloseNotification")
        compare(service.calls()[1].id, notifies()[0].id)
    }

    // Without a notification service: the log and the red value only, and no freeze.
    function test_no_service() {
        open(upperLimit(25, 0))
        var held = pollAt(minute - 35, 30)
        console.log("a poll that fired an alert with no notification service held the window "
                    + held + " ms")
        verify(held < 1000, "the poll waited for the bus: " + held + " ms")
        verify(cell().alert)
        var log = logTexts()
        compare(log[log.length - 1], "Alert: Temperature above 25.0 °C, 30.00 °C at "
                + clock(minute - 35) + ".")
        tryCompare(child("itemAlerts"), "notificationsAvailable", false, 5000)
        verify(!dialog().opened)
        // The Options page says so.
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        tryCompare(child("itemDrawer"), "position", 1)
        mouseClick(child("menuOptions"))
        tryCompare(child("navStack"), "busy", false)
        tryCompare(child("itemDrawer"), "position", 0)
        verify(findChild(child("navStack").currentItem, "textNotificationsUnavailable").visible)
    }

    // One notification when the sensor stops answering, one when recording resumes.
    function test_sensor_lost_and_back() {
        verify(service.start())
        open({ "notifySensorLost": true, "reconnect": true })
        child("itemPortWatch").interval = 100
        pollAt(minute - 35, 21.5)
        sim.unplug()
        pollAt(minute - 30, 21.5)
        tryVerify(function() { return service.calls().length === 1 }, 5000, JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "The sensor stopped answering")
        verify(notifies()[0].body.indexOf("At " + clock(minute - 30)) === 0)
        mouseClick(dialog().footer.standardButton(Dialog.Ok))
        verify(sim.replug(folder.path + "/sensor"))
        tryCompare(home(), "portOpened", true, 5000)
        tryVerify(function() { return service.calls().length === 2 }, 5000, JSON.stringify(service.calls()))
        compare(notifies()[1].summary, "The sensor answers again")
        compare(notifies()[1].replaces_id, notifies()[0].id)
    }

    // A damaged rule is reported and skipped on its own; the rest of the file still works.
    function test_damaged_rule() {
        verify(service.start())
        open({ "alerts": [{ "quantity": "temperature", "above": "warm", "enabled": true },
                          { "quantity": "humidity", "above": 40, "enabled": true,
                            "forSeconds": 0 }],
               "reconnect": false })
        var log = logTexts()
        verify(log.indexOf("Alert rule 1 in the options is damaged (the limit is not a number); "
                           + "it is skipped.") >= 0, log.join("\n"))
        pollAt(minute - 35, 21.5)
        tryVerify(function() { return service.calls().length === 1 }, 5000, JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "Humidity above 40.0 %RH")
        verify(child("cellHumidity").alert)
        verify(!cell().alert)
    }

    // Limits set on the Options page go into the options file and take effect at once.
    function test_limit_set_on_the_options_page() {
        verify(service.start())
        open({})
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        tryCompare(child("itemDrawer"), "position", 1)
        mouseClick(child("menuOptions"))
        tryCompare(child("navStack"), "busy", false)
        // The closing menu's overlay takes the clicks until it is gone.
        tryCompare(child("itemDrawer"), "position", 0)
        var page = child("navStack").currentItem
        var field = findChild(page, "fieldBelow_temperature")
        // What typing and leaving the field, then flipping the switch, come to.
        field.text = "22"
        field.editingFinished()
        var below = findChild(page, "switchBelow_temperature")
        below.toggle()
        below.toggled()
        tryVerify(function() {
            var options = JSON.parse(folder.readFile("Thermowisp_Desktop.options.json"))
            return options.alerts !== undefined && options.alerts[0].enabled === true
        }, 5000, folder.readFile("Thermowisp_Desktop.options.json"))
        var saved = JSON.parse(folder.readFile("Thermowisp_Desktop.options.json"))
        verify(saved.alerts, JSON.stringify(saved) + " " + logTexts().join("\n"))
        compare(saved.alerts.length, 1)
        compare(saved.alerts[0].below, 22)
        compare(saved.alerts[0].enabled, true)
        compare(saved.alerts[0].hysteresis, 0.5)
        compare(saved.alerts[0].forSeconds, 60)
        child("navStack").pop()
        tryCompare(child("navStack"), "depth", 1)
        pollAt(minute - 35, 21.5)
        pollAt(minute + 25, 21.5)
        tryVerify(function() { return notifies().length === 1 }, 5000, JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "Temperature below 22.0 °C")
    }

    function openOptions() {
        mouseClick(findChild(child("titleBarHome"), "iconLeft"))
        tryCompare(child("itemDrawer"), "position", 1)
        mouseClick(child("menuOptions"))
        tryCompare(child("navStack"), "busy", false)
        tryCompare(child("itemDrawer"), "position", 0)
        return child("navStack").currentItem
    }

    // An active alert whose limit is raised past the reading on the Options page ends with the
    // recovery notice in place of its notification, and the log line; emptying the limit then
    // leaves the rule in the file without a limit, switched off, and nothing in red.
    function test_limit_changed_while_active() {
        verify(service.start())
        open(upperLimit(25, 0))
        pollAt(minute - 35, 21.5)
        pollAt(minute - 30, 26.2)
        tryVerify(function() { return notifies().length === 1 }, 5000,
                  JSON.stringify(service.calls()))
        var fired = notifies()[0]
        pollAt(minute - 25, 26.4)
        verify(cell().alert)
        var page = openOptions()
        var field = findChild(page, "fieldAbove_temperature")
        field.text = "27"
        field.editingFinished()
        tryVerify(function() { return notifies().length === 2 }, 5000,
                  JSON.stringify(service.calls()))
        var back = notifies()[1]
        compare(back.summary, "Temperature back below 27.0 °C")
        compare(back.body, "It lasted 5 s. Now 26.40 °C at " + clock(minute - 25) + ".")
        compare(back.replaces_id, fired.id)
        verify(!cell().alert)
        var log = logTexts()
        compare(log[log.length - 1], "Alert over: Temperature back below 27.0 °C after 5 s, "
                + "26.40 °C at " + clock(minute - 25) + ".")

        field.text = ""
        field.editingFinished()
        tryVerify(function() {
            var options = JSON.parse(folder.readFile("Thermowisp_Desktop.options.json"))
            return options.alerts[0].above === null
        }, 5000, folder.readFile("Thermowisp_Desktop.options.json"))
        var saved = JSON.parse(folder.readFile("Thermowisp_Desktop.options.json"))
        compare(saved.alerts[0].enabled, false)
        compare(saved.alerts[0].forSeconds, 0)
        compare(findChild(page, "problemAbove_temperature").visible, false)
        compare(findChild(page, "switchAbove_temperature").checked, false)
        // A limit no sensor reads is refused, with the range.
        field.text = "1e300"
        field.editingFinished()
        compare(findChild(page, "problemAbove_temperature").text,
                "Upper limit: must be from -60 to 150 °C")
        compare(JSON.parse(folder.readFile("Thermowisp_Desktop.options.json")).alerts[0].above,
                null)
    }

    // Whether notifications work is asked when the Options page opens, before any alert, and
    // the note's answer moves nothing on the page.
    function test_notifications_asked_when_options_open() {
        open(upperLimit(25, 0))
        compare(child("itemAlerts").notificationsAvailable, true, "the bus is there")
        var page = openOptions()
        var note = findChild(page, "textNotificationsUnavailable")
        var limits = findChild(page, "limitsTemperature")
        tryCompare(note, "visible", true, 5000)
        var y = limits.mapToItem(page, 0, 0).y
        child("navStack").pop()
        tryCompare(child("navStack"), "depth", 1)
        tryCompare(child("navStack"), "busy", false)

        verify(service.start())
        page = openOptions()
        note = findChild(page, "textNotificationsUnavailable")
        tryCompare(note, "visible", false, 5000)
        compare(findChild(page, "limitsTemperature").mapToItem(page, 0, 0).y, y)
        compare(service.calls()[0].method, "GetServerInformation")
    }

    // The main sensor and another one, "Cellar", polled by the test (pollAllNow) under the same
    // general rule aAlerts.
    function openWithCellar(aOptions) {
        verify(cellarSim.start("pellion-sht30", folder.path + "/cellar"))
        cellarSim.setReading(12, 80, NaN)
        aOptions.sensors = { "others": [{ "key": "cellar", "name": "Cellar",
                                          "port": folder.path + "/cellar" }] }
        open(aOptions, function() { child("itemSensors").autoPoll = false })
        tryVerify(function() { return child("itemSensors").anyRecording }, 5000)
    }

    function cellarAt(aSeconds, aTemperature) {
        cellarSim.setReading(aTemperature, 80, NaN)
        child("itemSensors").pollAllNow(aSeconds)
    }

    function cellarTile() {
        return findChild(child("loaderSensorStrip").item, "tileSensor_cellar")
    }

    function summaryOf(aSummary) {
        return notifies().filter(function(c) { return c.summary === aSummary })
    }

    // Two sensors beyond one rule: two notifications, each with its own texts, and each
    // replaced by its own recovery; the cellar's tile is red while its alert lasts, and the
    // status icon says so.
    function test_two_sensors_each_their_own_notification() {
        verify(service.start())
        openWithCellar(upperLimit(25, 0))
        pollAt(minute - 35, 26.2)
        cellarAt(minute - 35, 27.5)
        tryVerify(function() { return notifies().length === 2 }, 5000,
                  JSON.stringify(service.calls()))
        var mainFired = summaryOf("Temperature above 25.0 °C")
        var cellarFired = summaryOf("Cellar: Temperature above 25.0 °C")
        compare(mainFired.length, 1, JSON.stringify(notifies()))
        compare(cellarFired.length, 1, JSON.stringify(notifies()))
        compare(mainFired[0].body, "Now 26.20 °C at " + clock(minute - 35) + ".")
        compare(cellarFired[0].body, "Cellar: Now 27.50 °C at " + clock(minute - 35) + ".")
        compare(cellarFired[0].replaces_id, 0)
        verify(cellarFired[0].id !== mainFired[0].id)
        verify(cell().alert)
        var reading = findChild(cellarTile(), "labelReading")
        verify(Qt.colorEqual(reading.color, "red"))
        verify(Qt.colorEqual(cellarTile().border.color, "red"))
        verify(logTexts().indexOf("Cellar: Alert: Temperature above 25.0 °C, 27.50 °C at "
                                  + clock(minute - 35) + ".") >= 0, logTexts().join("\n"))
        compare(child("itemDesktop").toolTip.split("\n")[0],
                "Thermowisp Desktop: Recording, alert active")

        // The main one's recovery leaves the cellar's alert.
        pollAt(minute - 30, 21)
        tryVerify(function() { return notifies().length === 3 }, 5000,
                  JSON.stringify(service.calls()))
        var mainBack = notifies()[2]
        compare(mainBack.summary, "Temperature back below 25.0 °C")
        compare(mainBack.replaces_id, mainFired[0].id)
        verify(!cell().alert)
        verify(Qt.colorEqual(reading.color, "red"))
        compare(child("itemDesktop").toolTip.split("\n")[0],
                "Thermowisp Desktop: Recording, alert active")

        cellarAt(minute - 25, 12)
        tryVerify(function() { return notifies().length === 4 }, 5000,
                  JSON.stringify(service.calls()))
        var cellarBack = notifies()[3]
        compare(cellarBack.summary, "Cellar: Temperature back below 25.0 °C")
        compare(cellarBack.body, "Cellar: It lasted 10 s. Now 12.00 °C at " + clock(minute - 25)
                + ".")
        compare(cellarBack.replaces_id, cellarFired[0].id, JSON.stringify(service.calls()))
        verify(!Qt.colorEqual(reading.color, "red"))
        compare(child("itemDesktop").toolTip.split("\n")[0], "Thermowisp Desktop: Recording")
        var log = logTexts()
        compare(log[log.length - 1], "Cellar: Alert over: Temperature back below 25.0 °C after "
                + "10 s, 12.00 °C at " + clock(minute - 25) + ".")
    }

    // Stop closes the other sensor's notification too.
    function test_stop_closes_every_sensors_notification() {
        verify(service.start())
        openWithCellar(upperLimit(25, 0))
        cellarAt(minute - 35, 27.5)
        tryVerify(function() { return notifies().length === 1 }, 5000,
                  JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "Cellar: Temperature above 25.0 °C")
        mouseClick(child("buttonClosePort"))
        tryVerify(function() { return service.calls().length === 2 }, 5000,
                  JSON.stringify(service.calls()))
        compare(service.calls()[1].method, "CloseNotification")
        compare(service.calls()[1].id, notifies()[0].id)
        compare(child("itemAlerts").activeSensors, [])
    }

    // "Notify when the sensor stops answering" holds for the other sensor: its own notice, its
    // name first, replaced when it answers again; the main sensor's state says nothing.
    function test_other_sensor_lost_and_back() {
        verify(service.start())
        openWithCellar({ "notifySensorLost": true, "reconnect": true })
        cellarAt(minute - 35, 12)
        cellarSim.unplug()
        child("itemSensors").pollAllNow(minute - 30)
        tryVerify(function() { return notifies().length === 1 }, 5000,
                  JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "Cellar: The sensor stopped answering")
        verify(notifies()[0].body.indexOf("Cellar: At " + clock(minute - 30)) === 0,
               notifies()[0].body)
        verify(logTexts().indexOf("Cellar: The sensor stopped answering.") >= 0,
               logTexts().join("\n"))
        verify(cellarSim.replug(folder.path + "/cellar"))
        tryVerify(function() { return child("itemSensors").anyRecording }, 10000)
        cellarAt(minute - 20, 12)
        tryVerify(function() { return notifies().length === 2 }, 5000,
                  JSON.stringify(service.calls()))
        compare(notifies()[1].summary, "Cellar: The sensor answers again")
        compare(notifies()[1].body, "Cellar: Recording again since " + clock(minute - 20) + ".")
        compare(notifies()[1].replaces_id, notifies()[0].id)
        pollAt(minute - 15, 21.5)
        wait(200)
        compare(notifies().length, 2)
    }

    // A recovery that follows its alert before the service answered with the alert's id still
    // replaces it instead of showing beside it.
    function test_recovery_replaces_an_alert_still_on_its_way() {
        verify(service.start())
        open(upperLimit(25, 0))
        var alerts = child("itemAlerts")
        // In one go: nothing of the bus's answer is read in between.
        alerts.evaluate(minute - 35, 30, NaN, NaN)
        alerts.evaluate(minute - 30, 20, NaN, NaN)
        tryVerify(function() { return notifies().length === 2 }, 5000,
                  JSON.stringify(service.calls()))
        compare(notifies()[0].summary, "Temperature above 25.0 °C")
        compare(notifies()[1].summary, "Temperature back below 25.0 °C")
        compare(notifies()[1].replaces_id, notifies()[0].id)
    }
}
