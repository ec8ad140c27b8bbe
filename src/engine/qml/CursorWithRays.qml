import QtQuick

// A pointer with short rays around its tip: "point here".
Item {
    id: root
    implicitWidth: 40
    implicitHeight: 40

    // The icon's tip lies at (8.4, 1.6) of its 24-unit box; the arrow sits low and right in the
    // item so that the rays above and left of the tip stay inside it.
    Image {
        id: arrow
        x: root.width * 0.2
        y: root.height * 0.24
        width: root.width * 0.76
        height: root.height * 0.76
        sourceSize: Qt.size(width * 2, height * 2)
        source: "image://remixicon/cursor-fill"
    }

    readonly property point tip: Qt.point(arrow.x + arrow.width * 8.4 / 24, arrow.y + arrow.height * 1.6 / 24)

    Repeater {
        // Up, up-left and left of the tip.
        model: [-90, -135, 180]
        Rectangle {
            required property var modelData
            readonly property real gap: root.width * 0.1
            readonly property real length: root.width * 0.16
            width: length
            height: Math.max(2, root.width * 0.06)
            radius: height / 2
            color: "white"
            transformOrigin: Item.Left
            x: root.tip.x + Math.cos(modelData * Math.PI / 180) * gap
            y: root.tip.y + Math.sin(modelData * Math.PI / 180) * gap - height / 2
            rotation: modelData
        }
    }
}
