import QtQuick
import QtQuick.Templates as T

// A white button with a black label; it looks the same enabled or disabled.
T.AbstractButton {
    id: control

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: 32
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.NoFocus
    font.pixelSize: 13
    font.weight: Font.DemiBold

    readonly property real fillOpacity: down ? 0.8 : 1.0
    scale: down ? 0.98 : 1.0
    Behavior on scale {
        NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
    }

    contentItem: Text {
        objectName: "buttonLabel"
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: "black"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        objectName: "buttonFill"
        radius: 10
        color: Qt.rgba(1, 1, 1, control.fillOpacity)
        Behavior on color {
            ColorAnimation { duration: 80; easing.type: Easing.OutQuad }
        }
    }

    PointerCursorOnHover {}

    KeyboardFocus {
        radius: 10
        onPressed: control.clicked()
    }
}
