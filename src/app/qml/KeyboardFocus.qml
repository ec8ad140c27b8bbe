import QtQuick

// The keyboard's way to the button it lies in: Tab and Shift+Tab stop here, Space or Return
// presses the button, and while the focus rests here a ring in the accent colour surrounds it,
// clear of its edge. A click never brings the focus here, so the ring answers the keyboard only.
Item {
    id: target
    // The button's corner radius, which the ring follows at its distance.
    property real radius: 0
    signal pressed()

    objectName: "keyboardFocus"
    anchors.fill: parent
    activeFocusOnTab: true

    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        if (!plain || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            target.pressed()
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
