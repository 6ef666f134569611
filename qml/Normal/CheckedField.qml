import QtQuick 2.11
import QtQuick.Controls 2.4
import QtQuick.Controls.Material 2.3

// A text field for a value of the options file that takes only what the program can use. It
// shows what the file holds, in red when the program cannot use it; a typed text that the page
// refuses stays in the field, in red, until it is corrected or the page is left. The page says
// why beside it (FieldProblem, bound to `problem`).
TextField {
    id: rootField

    // What the options file holds, as text, and why the program cannot use it (or "").
    property string storedText
    property string storedProblem
    // The text typed last and why it was refused (or "").
    property string refusedText
    property string refusedProblem
    readonly property string problem: refusedProblem !== "" ? refusedProblem : storedProblem

    // The user changed the text and left the field; the page answers with settle().
    signal typed(string aText)

    // aProblem: why aText was refused, or "" once it was taken.
    function settle(aText, aProblem) {
        refusedText = aText
        refusedProblem = aProblem
    }

    text: refusedProblem !== "" ? refusedText : storedText
    color: problem !== "" ? Material.color(Material.Red)
                          : enabled ? Material.foreground : Material.hintTextColor
    selectByMouse: true

    onEditingFinished: {
        if (text === storedText)
            settle(text, "")
        else
            typed(text)
    }
}
