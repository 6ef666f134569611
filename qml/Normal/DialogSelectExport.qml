import QtQuick 2.11
import QtQuick.Dialogs 1.2

FileDialog {
    id: dialogSelectExport

    property var callbackFunc: undefined

    // Removing three slashes suits drive-letter URLs (file:///C:/x); any other file URL keeps
    // the root slash, so the result is always an absolute local path.
    function urlToPath(aUrlString) {
        var text = String(aUrlString)
        var path = text.replace(/^(file:\/{3})|(qrc:\/{2})|(http:\/{2})/, "")
        if (text.indexOf("file:///") === 0 && !/^[A-Za-z]:/.test(path))
            path = "/" + path
        return decodeURIComponent(path)
    }

    // The inverse of urlToPath: the dialog reopens at the very folder that was stored.
    function pathToUrl(aPath) {
        var prefix = aPath.charAt(0) === "/" ? "file://" : "file:///"
        return prefix + encodeURI(aPath).replace(/#/g, "%23").replace(/\?/g, "%3F")
    }

    function finish(aPath) {
        close()
        if (typeof callbackFunc === "function")
            callbackFunc(aPath)
    }

    visible: false
    title: "Please choose the destination"
    selectExisting: true
    selectFolder: true
    selectMultiple: false
    folder: shortcuts.home

    onAccepted: {
        console.log("You chose: " + fileUrl)
        finish(urlToPath(fileUrl))
    }

    onRejected: {
        console.log("Canceled")
        finish("")
    }
}
