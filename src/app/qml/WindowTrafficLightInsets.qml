import QtQuick

// The window's close, minimise and zoom buttons, the close button's top-left corner `leftInset`
// and `topInset` from the window's top-left corner; the three keep their spacing to it.
Row {
    id: root
    required property QtObject frame
    property real leftInset: 18
    property real topInset: 22

    x: leftInset
    y: topInset
    spacing: 8

    HoverHandler { id: hover }

    component WindowButton: Rectangle {
        id: button
        property color fill
        property string glyph
        signal clicked()

        width: 12
        height: 12
        radius: 6
        color: pressArea.pressed ? Qt.darker(fill, 1.25) : fill
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.2)

        Text {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -0.5
            visible: hover.hovered || keys.activeFocus
            text: button.glyph
            color: Qt.rgba(0, 0, 0, 0.6)
            font.pixelSize: 10
            font.weight: Font.Bold
        }
        MouseArea {
            id: pressArea
            anchors.fill: parent
            onClicked: button.clicked()
        }
        KeyboardFocus {
            id: keys
            radius: button.radius
            onPressed: button.clicked()
        }
    }

    WindowButton {
        objectName: "closeButton"
        fill: "#FF5F57"
        glyph: "×"
        onClicked: root.frame.close()
    }
    WindowButton {
        objectName: "minimiseButton"
        fill: "#FEBC2E"
        glyph: "−"
        onClicked: root.frame.minimise()
    }
    WindowButton {
        objectName: "zoomButton"
        fill: "#28C840"
        glyph: "+"
        onClicked: root.frame.toggleZoom()
    }
}
