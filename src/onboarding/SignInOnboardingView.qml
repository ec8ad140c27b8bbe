import QtQuick

// The first-run sign-in screen's place: the main window shows it while nobody is signed in.
Rectangle {
    objectName: "signInOnboardingView"
    color: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)

    Column {
        anchors.centerIn: parent
        spacing: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Sign in to Quorvel"
            color: "white"
            font.pixelSize: 17
            font.weight: Font.Medium
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quorvel needs you to sign in before it can answer."
            color: Qt.rgba(1, 1, 1, 0.55)
            font.pixelSize: 13
        }
    }
}
