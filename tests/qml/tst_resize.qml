import QtQuick 2.11
import QtQuick.Controls 2.4
import QtCharts 2.3
import QtTest 1.2
import Thermowisp.Test 1.0

// The frameless window resized from its corner and edges and maximised from the title bar by
// its own geometry calls (no window manager runs under the test's X server); the pages grow
// with it, the history chart with more points and more ticks.
TestCase {
    id: testCase
    name: "Resize"
    when: windowShown

    property var folder
    property var win

    Component { id: folderComponent; TestFolder {} }
    Frames { id: frames }
    QmlWarnings { id: warnings }

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = createTemporaryObject(component, null)
        verify(win)
        frames.wait(win.contentItem)
    }

    function child(aName) {
        var found = findChild(win.contentItem, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function inPage(aPage, aName) {
        var found = findChild(aPage, aName)
        verify(found, "no item named " + aName)
        return found
    }

    function settle() {
        tryCompare(child("navStack"), "busy", false)
        return child("navStack").currentItem
    }

    function dragBy(aItem, aDx, aDy) {
        mousePress(aItem, aItem.width / 2, aItem.height / 2)
        mouseMove(aItem, aItem.width / 2 + aDx, aItem.height / 2 + aDy, -1, Qt.LeftButton)
        mouseRelease(aItem, aItem.width / 2 + aDx, aItem.height / 2 + aDy)
    }

    function geometry() { return [win.x, win.y, win.width, win.height] }

    function init() {
        folder = createTemporaryObject(folderComponent, testCase)
    }

    function cleanup() {
        compare(warnings.take(), [], "the application's QML warned")
        if (win)
            win.destroy()
        win = null
    }

    function test_corner_and_edges() {
        openWindow()
        win.x = 50
        win.y = 40
        tryCompare(win, "x", 50)
        var chart = child("itemChart")
        var chartWidth = chart.width
        dragBy(child("resizeCorner"), 200, 100)
        tryCompare(win, "width", 800)
        tryCompare(win, "height", 700)
        compare([win.x, win.y], [50, 40])
        tryCompare(chart, "width", chartWidth + 200)

        // The top edge moves the window's top; the size never goes below 600 x 600.
        dragBy(child("resizeTop"), 0, 20)
        tryCompare(win, "height", 680)
        tryCompare(win, "y", 60)
        compare(win.x, 50)
        dragBy(child("resizeBottom"), 0, -400)
        tryCompare(win, "height", 600)
        dragBy(child("resizeRight"), -900, 0)
        tryCompare(win, "width", 600)
        compare(win.minimumWidth, 600)
        compare(win.minimumHeight, 600)
        compare(win.flags & Qt.Dialog, Qt.Dialog)
        compare(win.flags & Qt.FramelessWindowHint, Qt.FramelessWindowHint)
    }

    function test_title_bar_maximises_and_restores_on_every_page_data() {
        return [ { tag: "home", page: "" }, { tag: "statistics", page: "buttonStatistic" } ]
    }

    function test_title_bar_maximises_and_restores_on_every_page(data) {
        openWindow()
        var page = settle()
        if (data.page !== "") {
            mouseClick(child(data.page))
            page = settle()
        }
        win.x = 30
        win.y = 20
        tryCompare(win, "y", 20)
        var before = geometry()
        var bar = inPage(page.header, "dragArea")
        mouseDoubleClickSequence(bar, bar.width / 2, bar.height / 2)
        verify(win.maximised)
        tryCompare(win, "width", Math.min(win.screen.width, win.screen.desktopAvailableWidth))
        tryCompare(win, "height", Math.min(win.screen.height, win.screen.desktopAvailableHeight))
        compare([win.x, win.y], [win.screen.virtualX, win.screen.virtualY])
        mouseDoubleClickSequence(bar, bar.width / 2, bar.height / 2)
        verify(!win.maximised)
        tryVerify(function() { return String(geometry()) === String(before) }, 5000,
                  String(geometry()))
        // Dragging the bar still moves the window.
        dragBy(bar, 15, 10)
        tryCompare(win, "x", 45)
        compare(win.y, 30)
    }

    function test_history_grows_with_more_ticks() {
        openWindow()
        mouseClick(child("buttonStatistic"))
        var statistic = settle()
        mouseClick(inPage(statistic.header, "buttonRight"))
        var page = settle()
        var store = child("itemStatistic")
        var now = Math.floor(Date.now() / 60000) * 60
        for (var i = 0; i < 300; ++i)
            store.feedData(now - 7 * 86400 + i * 1800 + 5, 20 + i % 7, 40, 1000 + i % 13)
        store.feedData(now + 5, NaN, NaN, NaN)
        page.refresh()
        tryVerify(function() { return !page.loading && !page.settling })
        var chart = inPage(page, "itemChart")
        var smallTicks = page.timeTicks.at.length
        var smallValues = page.valueTicks.count
        var smallPoints = page.askedPoints
        win.toggleMaximised()
        tryVerify(function() { return page.askedPoints > smallPoints + 100 }, 5000)
        tryVerify(function() { return !page.loading && !page.settling })
        verify(page.timeTicks.at.length > smallTicks, page.timeTicks.labels)
        verify(page.valueTicks.count > smallValues, page.valueTicks.count)
        verify(chart.width > win.width - 20)
    }
}
