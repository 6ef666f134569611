import QtQuick 2.11
import QtQuick.Window 2.11
import QtQuick.Controls 2.4
import QtTest 1.2
import "qrc:/qml/Normal"
import "qrc:/qml/LocalLib" as LocalLib

// The shared widgets and the rolling chart, each in a small host.
Item {
    id: host
    width: 600
    height: 600

    // TitleBar moves the window it knows as rootApp.
    property var rootApp: Window.window

    Component {
        id: delayComponent
        LocalLib.DelayFunc {}
    }

    Component {
        id: titleBarComponent
        TitleBar { width: 600 }
    }

    Component {
        id: labeledComponent
        Column {
            property alias first: first
            property alias second: second
            LabeledText { id: first; labelText: ""; text: "a" }
            LabeledText { id: second; labelText: "Long label:"; text: "b" }
        }
    }

    Component {
        id: cellComponent
        ReadingCell { text: "Temperature: 21.50 °C" }
    }

    TestCase {
        name: "ReadingCell"
        when: windowShown

        // Unseen, the labels keep the last text shown; seen again, they show the latest, the
        // alert's red part included.
        function test_labels_wait_while_unseen() {
            var cell = createTemporaryObject(cellComponent, host)
            var label = findChild(cell, "label"), red = findChild(cell, "labelAlert")
            compare(label.text, "Temperature: 21.50 °C")
            cell.live = false
            cell.text = "Temperature: 30.25 °C"
            cell.alert = true
            compare(label.text, "Temperature: 21.50 °C")
            cell.live = true
            compare(label.text, "Temperature:")
            compare(red.text, "30.25 °C")
            verify(red.visible)
        }
    }

    Component {
        id: chartComponent
        RollingChart { width: 600; height: 400 }
    }

    TestCase {
        name: "DelayFunc"
        when: windowShown

        property var calls: []

        function init() {
            calls = []
        }

        function test_set_keeps_pending_call() {
            var delay = createTemporaryObject(delayComponent, host)
            delay.set(100, function() { calls.push("first") })
            delay.set(10, function() { calls.push("second") })
            wait(300)
            compare(calls, ["first"])
        }

        function test_forceSet_replaces_pending_call() {
            var delay = createTemporaryObject(delayComponent, host)
            delay.forceSet(50, function() { calls.push("first") })
            delay.forceSet(150, function() { calls.push("second") })
            wait(100)
            compare(calls, [])
            tryCompare(calls, "length", 1, 1000)
            wait(200)
            compare(calls, ["second"])
        }

        function test_set_after_fire_schedules_again() {
            var delay = createTemporaryObject(delayComponent, host)
            delay.set(10, function() { calls.push("first") })
            tryCompare(calls, "length", 1)
            delay.set(10, function() { calls.push("second") })
            tryCompare(calls, "length", 2)
            compare(calls, ["first", "second"])
        }
    }

    TestCase {
        name: "TitleBar"
        when: windowShown

        function test_defaults_show_only_title() {
            var bar = createTemporaryObject(titleBarComponent, host, { titleText: "Hello" })
            verify(!findChild(bar, "buttonLeft").visible)
            verify(!findChild(bar, "iconLeft").visible)
            verify(!findChild(bar, "buttonRight").visible)
            compare(findChild(bar, "labelTitle").text, "Hello")
        }

        function test_logo_click_emits_once() {
            var bar = createTemporaryObject(titleBarComponent, host,
                                            { leftLogoVisible: true,
                                              leftLogoIconSource: "qrc:/assets/app_icon.png" })
            var spy = createTemporaryObject(spyComponent, host, { target: bar, signalName: "leftButtonClicked" })
            var logo = findChild(bar, "iconLeft")
            var button = findChild(bar, "buttonLeft")
            verify(logo.visible)
            // The logo sits in the left button's rectangle, inset by 5 px.
            compare(logo.width, button.width - 10)
            mouseClick(logo)
            compare(spy.count, 1)
        }

        function test_disabled_right_button_emits_nothing() {
            var bar = createTemporaryObject(titleBarComponent, host,
                                            { rightButtonVisible: true, rightButtonEnabled: false })
            var spy = createTemporaryObject(spyComponent, host, { target: bar, signalName: "rightButtonClicked" })
            mouseClick(findChild(bar, "buttonRight"))
            compare(spy.count, 0)
            bar.rightButtonEnabled = true
            mouseClick(findChild(bar, "buttonRight"))
            compare(spy.count, 1)
        }

        function test_drag_on_title_moves_window() {
            var bar = createTemporaryObject(titleBarComponent, host, { titleText: "Drag me" })
            var window = host.Window.window
            var startX = window.x
            var startY = window.y
            var title = findChild(bar, "labelTitle")
            var area = findChild(bar, "dragArea")
            // The press lands on the title text; the drag area lies over it.
            var p = title.mapToItem(area, title.width / 2, title.height / 2)
            mousePress(area, p.x, p.y)
            mouseMove(area, p.x + 30, p.y + 20)
            mouseRelease(area, p.x + 30, p.y + 20)
            tryCompare(window, "x", startX + 30)
            tryCompare(window, "y", startY + 20)
        }
    }

    // The style's own control on the left, ours on the right, on the same backdrop.
    Component {
        id: raisedPairComponent
        Rectangle {
            property alias styled: styled
            property alias ours: ours
            width: 320
            height: 120
            color: "#fafafa"
            Button { id: styled; x: 30; y: 30; text: "Start" }
            RaisedButton { id: ours; x: 190; y: 30; text: "Start" }
        }
    }

    Component {
        id: barPairComponent
        Rectangle {
            width: 600
            height: 200
            color: "#fafafa"
            ToolBar { y: 20; width: 600 }
            TitleBar { y: 120; width: 600 }
        }
    }

    TestCase {
        name: "StyleShadows"
        when: windowShown

        // The largest difference of a channel between the rectangle at (aX, aY) and the same
        // rectangle aDx, aDy further on.
        function largestDifference(aImage, aX, aY, aWidth, aHeight, aDx, aDy) {
            var largest = 0
            for (var x = aX; x < aX + aWidth; ++x) {
                for (var y = aY; y < aY + aHeight; ++y) {
                    largest = Math.max(largest,
                                       Math.abs(aImage.red(x, y) - aImage.red(x + aDx, y + aDy)),
                                       Math.abs(aImage.green(x, y) - aImage.green(x + aDx, y + aDy)),
                                       Math.abs(aImage.blue(x, y) - aImage.blue(x + aDx, y + aDy)))
                }
            }
            return largest
        }

        function test_button_as_the_style_draws_it_data() {
            return [
                { tag: "enabled", properties: {} },
                { tag: "disabled", properties: { enabled: false } },
                { tag: "highlighted", properties: { highlighted: true } },
                { tag: "down", properties: { down: true } },
                { tag: "flat", properties: { flat: true } }
            ]
        }

        // Shadows blended in one pass instead of through a layer round to within a level.
        function test_button_as_the_style_draws_it(data) {
            var pair = createTemporaryObject(raisedPairComponent, host)
            for (var key in data.properties) {
                pair.styled[key] = data.properties[key]
                pair.ours[key] = data.properties[key]
            }
            compare(pair.ours.width, pair.styled.width)
            compare(pair.ours.height, pair.styled.height)
            // A button held down fades its ripple in; let it settle on both.
            if (data.tag === "down")
                wait(600)
            var image = grabImage(pair)
            verify(largestDifference(image, 0, 0, 160, 120, 160, 0) <= 1)
            // Something was drawn: the button's face beside its text is not the backdrop (a flat
            // button's is).
            var face = Qt.point(30 + 4, 30 + pair.styled.height / 2)
            compare(image.red(face.x, face.y) === image.red(5, 5), data.tag === "flat")
        }

        function test_title_bar_as_the_style_draws_it() {
            var pair = createTemporaryObject(barPairComponent, host)
            var image = grabImage(pair)
            verify(largestDifference(image, 0, 0, 600, 100, 0, 100) <= 1)
            // The shadow shows above and beneath the bar, fading out.
            verify(image.red(300, 69) < image.red(300, 74))
            verify(image.red(300, 74) < image.red(300, 95))
            verify(image.red(300, 18) < image.red(300, 5))
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "LabeledText"
        when: windowShown

        function test_empty_label_keeps_column() {
            var column = createTemporaryObject(labeledComponent, host)
            var a = column.first.children[1]
            var b = column.second.children[1]
            compare(a.x, 160)
            compare(b.x, a.x)
        }
    }

    TestCase {
        name: "RollingChart"
        when: windowShown

        function ys(series) {
            var list = []
            for (var i = 0; i < series.count; ++i)
                list.push(series.at(i).y)
            return list
        }

        function xs(series) {
            var list = []
            for (var i = 0; i < series.count; ++i)
                list.push(series.at(i).x)
            return list
        }

        function zeros(n) {
            var list = []
            for (var i = 0; i < n; ++i)
                list.push(0)
            return list
        }

        function test_clear_gives_61_flat_slots() {
            var chart = createTemporaryObject(chartComponent, host)
            chart.clearData()
            var expectedX = []
            for (var x = -300; x <= 0; x += 5)
                expectedX.push(x)
            var lines = [chart.lineTemperature, chart.lineHumidity, chart.linePressure]
            for (var i = 0; i < 3; ++i) {
                compare(xs(lines[i]), expectedX)
                compare(ys(lines[i]), zeros(61))
            }
            chart.rollData(1, 2, 3)
            chart.clearData()
            compare(ys(chart.lineTemperature), zeros(61))
        }

        function test_roll_data() {
            return [
                { tag: "one roll", rolls: 1 },
                { tag: "three rolls", rolls: 3 },
                { tag: "sixty rolls", rolls: 60 },
                { tag: "sixty-one rolls", rolls: 61 },
                { tag: "seventy rolls", rolls: 70 }
            ]
        }

        function test_roll(data) {
            var chart = createTemporaryObject(chartComponent, host)
            chart.clearData()
            for (var k = 1; k <= data.rolls; ++k)
                chart.rollData(k, 100 + k, 1000 + k)
            var expected = zeros(61)
            for (var i = 0; i < Math.min(61, data.rolls); ++i)
                expected[60 - i] = data.rolls - i
            compare(ys(chart.lineTemperature), expected)
            compare(chart.lineHumidity.at(60).y, 100 + data.rolls)
            compare(chart.linePressure.at(60).y, 1000 + data.rolls)
            compare(chart.lineTemperature.at(0).x, -300)
            compare(chart.linePressure.count, 61)
        }

        function test_nan_and_out_of_range() {
            var chart = createTemporaryObject(chartComponent, host)
            chart.clearData()
            chart.rollData(-35.5, NaN, 1300)
            compare(chart.lineTemperature.at(60).y, -35.5)
            compare(chart.lineHumidity.at(60).y, 0)
            compare(chart.linePressure.at(60).y, 1300)
            chart.rollData(NaN, 50, NaN)
            compare(chart.lineTemperature.at(59).y, -35.5)
            compare(chart.lineTemperature.at(60).y, 0)
            compare(chart.linePressure.at(59).y, 1300)
        }

        // Hidden, only the readings roll; shown again, the lines are what live drawing gives.
        function test_rolls_unseen_then_draws_the_same() {
            var live = createTemporaryObject(chartComponent, host)
            var unseen = createTemporaryObject(chartComponent, host)
            live.clearData()
            unseen.clearData()
            unseen.drawing = false
            for (var k = 1; k <= 70; ++k) {
                var values = [k % 7 === 0 ? NaN : k, 100 + k, 1000 + k]
                live.rollData(values[0], values[1], values[2])
                unseen.rollData(values[0], values[1], values[2])
            }
            compare(ys(unseen.lineTemperature), zeros(61))
            unseen.drawing = true
            compare(ys(unseen.lineTemperature), ys(live.lineTemperature))
            compare(ys(unseen.lineHumidity), ys(live.lineHumidity))
            compare(ys(unseen.linePressure), ys(live.linePressure))
            compare(xs(unseen.linePressure), xs(live.linePressure))
        }

        function test_pressure_axis_follows_line_colour() {
            var chart = createTemporaryObject(chartComponent, host)
            chart.linePressure.color = "greenyellow"
            var axis = chart.linePressure.axisYRight
            compare(axis.min, 950)
            compare(axis.max, 1250)
            verify(Qt.colorEqual(axis.labelsColor, "greenyellow"))
        }
    }
}
