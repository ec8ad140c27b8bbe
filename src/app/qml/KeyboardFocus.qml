import QtQuick
import Quorvel

// The keyboard's way to the button it lies in: Tab and Shift+Tab stop here, Space or Return
// presses the button, and while the focus rests here a ring in the accent colour surrounds it,
// clear of its edge. A click never brings the focus here, so the ring answers the keyboard only.
//
// While the answer window is open, Return and Enter are the answer's and press nothing here.
//
// A button that vanishes (hidden, or turned off) while the focus rests on it would leave the
// focus on nothing, where Return does nothing: the focus moves on to the first of `handOff` that
// can take it, else to what an enclosing item offers as its `keyboardFocusFallback`. When none of
// them can take it yet, the first of them (or this button, when there is none) takes it as soon as
// it can, unless the focus has found a place of its own by then.
Item {
    id: target
    // The button's corner radius, which the ring follows at its distance.
    property real radius: 0
    // The buttons that take the focus when this one vanishes with it, nearest first.
    property list<Item> handOff
    signal pressed()

    // Set while this button is to take the focus once it can.
    property bool awaitsFocus: false
    readonly property bool usable: visible && enabled

    objectName: "keyboardFocus"
    anchors.fill: parent
    activeFocusOnTab: true

    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        if (!plain || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        if (event.key !== Qt.Key_Space && AnswerKeys.takesReturn)
            return
        if (!event.isAutoRepeat)
            target.pressed()
    }

    // No control holds the focus: it lies on nothing, or on something that has gone. A panel that
    // takes the focus for itself says so with `holdsKeyboardFocus`.
    function focusIsAstray() {
        const window = target.Window.window
        if (!window)
            return false
        const item = window.activeFocusItem
        if (!item || !item.visible || !item.enabled)
            return true
        return item.objectName !== "keyboardFocus" && item.holdsKeyboardFocus !== true
    }
    function keysOf(control) {
        if (!control || control.objectName === "keyboardFocus")
            return control
        for (let i = 0; i < control.children.length; ++i) {
            if (control.children[i].objectName === "keyboardFocus")
                return control.children[i]
        }
        return null
    }
    function moveFocusOn() {
        const window = target.Window.window
        if (!window)
            return
        const item = window.activeFocusItem
        if (item && item !== target && item.visible && item.holdsKeyboardFocus === true) {
            // A panel took the focus from here: it comes back once this button is back (the
            // panel turns it off while it is up) and the focus lies on nothing.
            target.awaitsFocus = true
            return
        }
        if (target.usable) {
            // Turned off and on again before this ran.
            if (target.awaitsFocus && target.focusIsAstray())
                target.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        if (!target.focusIsAstray())
            return
        target.awaitsFocus = false
        const candidates = []
        for (let i = 0; i < target.handOff.length; ++i)
            candidates.push(target.handOff[i])
        for (let above = target.parent; above; above = above.parent) {
            if (above.keyboardFocusFallback)
                candidates.push(above.keyboardFocusFallback)
        }
        let later = null
        for (const control of candidates) {
            const keys = target.keysOf(control)
            if (!keys)
                continue
            if (keys.usable) {
                keys.forceActiveFocus(Qt.TabFocusReason)
                return
            }
            if (!later)
                later = keys
        }
        (later || target).awaitsFocus = true
    }

    onActiveFocusChanged: {
        if (activeFocus) {
            awaitsFocus = false
            return
        }
        // Turned off with the focus: it comes back here unless it is handed on.
        if (!usable)
            awaitsFocus = true
        Qt.callLater(target.moveFocusOn)
    }
    onUsableChanged: {
        if (!usable) {
            // A hidden item keeps the focus it had; a disabled one loses it.
            if (activeFocus)
                Qt.callLater(target.moveFocusOn)
        } else if (awaitsFocus) {
            awaitsFocus = false
            if (focusIsAstray())
                forceActiveFocus(Qt.TabFocusReason)
        }
    }

    Rectangle {
        objectName: "focusRing"
        readonly property real gap: 2
        readonly property real stroke: 2
        visible: target.activeFocus
        anchors.fill: parent
        anchors.margins: -(gap + stroke)
        radius: target.radius > 0 ? target.radius + gap + stroke : 0
        color: "transparent"
        border.width: stroke
        border.color: TavixPalette.accentBlue
        antialiasing: true
    }
}
