import QtQuick

// Three dots that light up one after the other, over and over, while `running`.
Item {
    id: root
    property bool running: true
    property color color: "white"
    property int step: 0

    implicitWidth: implicitHeight
    implicitHeight: 16

    Timer {
        interval: 300
        repeat: true
        running: root.running && root.visible
        onTriggered: root.step = (root.step + 1) % 3
        onRunningChanged: root.step = 0
    }

    // The icon's three dots sit in thirds of its 24-unit box; each dot is a clipped copy of it.
    Repeater {
        model: [[0, 8.5], [8.5, 15.5], [15.5, 24]]
        Item {
            required property var modelData
            required property int index
            x: root.width * modelData[0] / 24
            width: root.width * (modelData[1] - modelData[0]) / 24
            height: root.height
            clip: true
            opacity: index === root.step ? 1.0 : 0.35
            Image {
                x: -parent.x
                width: root.width
                height: root.height
                sourceSize: Qt.size(root.width * 2, root.height * 2)
                source: "image://remixicon/more-fill"
            }
        }
    }
}
