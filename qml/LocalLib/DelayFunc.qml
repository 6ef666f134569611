import QtQuick 2.11

// Calls a function once after a delay, so that the window can repaint (for example show the
// busy overlay) before a blocking call runs.
Item {
    property var delayedCallbackFunc: undefined

    function set(aDelayTime, aCallback) {
        if (timerDelayedFunc.running)
            return
        schedule(aDelayTime, aCallback)
    }

    function forceSet(aDelayTime, aCallback) {
        timerDelayedFunc.stop()
        schedule(aDelayTime, aCallback)
    }

    function schedule(aDelayTime, aCallback) {
        delayedCallbackFunc = aCallback
        timerDelayedFunc.interval = aDelayTime
        timerDelayedFunc.repeat = false
        timerDelayedFunc.start()
    }

    visible: false

    Timer {
        id: timerDelayedFunc
        onTriggered: {
            if (delayedCallbackFunc !== undefined)
                delayedCallbackFunc()
        }
    }
}
