import QtQuick

// A small indeterminate progress indicator: twelve spokes, fading round, as the desktop's small
// spinning progress view.
Item {
    id: spinner
    property bool running: true
    property int step: 0

    implicitWidth: 16
    implicitHeight: 16

    Repeater {
        model: 12
        Rectangle {
            required property int index
            x: (spinner.width - width) / 2
            y: 0
            width: 1.5
            height: spinner.height * 0.28
            radius: width / 2
            color: "white"
            opacity: 0.2 + 0.7 * ((index - spinner.step + 12) % 12) / 11
            transform: Rotation {
                origin.x: 0.75
                origin.y: spinner.height / 2
                angle: index * 30
            }
        }
    }

    Timer {
        interval: 80
        repeat: true
        running: spinner.running && spinner.visible
        onTriggered: spinner.step = (spinner.step + 1) % 12
    }
}
