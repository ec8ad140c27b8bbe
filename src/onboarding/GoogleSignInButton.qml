import QtQuick

// The white capsule "Continue with Google": Google's mark and the title in black. While the
// sign-in runs, the mark and the title are dimmed on the still opaque capsule.
Rectangle {
    id: button
    property string title
    property bool isLoading: false
    signal action()

    width: 260
    height: 40
    radius: height / 2
    color: "white"

    Row {
        objectName: "label"
        anchors.centerIn: parent
        spacing: 8
        opacity: button.isLoading ? 0.4 : 1
        Image {
            objectName: "googleLogo"
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/onboarding/GoogleLogo.svg"
            sourceSize: Qt.size(36, 36)
            width: 18
            height: 18
        }
        Text {
            objectName: "buttonTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            color: "black"
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }

    MouseArea {
        objectName: "buttonArea"
        anchors.fill: parent
        enabled: button.enabled
        // The whole capsule counts, and nothing outside its rounded ends.
        containmentMask: QtObject {
            function contains(point: point): bool {
                const r = button.radius;
                const x = Math.min(Math.max(point.x, r), button.width - r);
                return (point.x - x) * (point.x - x) + (point.y - r) * (point.y - r) <= r * r;
            }
        }
        onClicked: button.action()
    }

    KeyboardFocus {
        radius: button.radius
        onPressed: button.action()
    }
}
