import QtQuick

// The main window's page until the sign-in, permission and settings screens take its place:
// the program's name and how to reach the answer window.
Rectangle {
    id: root
    required property QtObject shortcuts
    color: "#1E1E1E"

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quorvel"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "revealHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Press " + root.shortcuts.shortcutText + " to open the answer window."
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 14
        }
    }
}
