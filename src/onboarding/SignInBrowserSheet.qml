import QtQuick

// The modal panel over the sign-in screen while the sign-in waits for the browser. "Cancel" ends
// the sign-in quietly; the link opens Google's page again for a browser window that was closed.
// While it is up, Escape is "Cancel", and Tab starts from the sheet.
Rectangle {
    id: sheet
    signal cancel()
    signal openAgain()
    // The sheet itself is a place for the keyboard's focus (KeyboardFocus): Escape works there.
    readonly property bool holdsKeyboardFocus: true

    color: Qt.rgba(0, 0, 0, 0.5)

    onVisibleChanged: {
        if (visible)
            forceActiveFocus()
    }
    Shortcut {
        sequence: "Escape"
        enabled: sheet.visible
        onActivated: sheet.cancel()
    }

    // Modal: nothing under the sheet takes the mouse.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        objectName: "sheetPanel"
        anchors.centerIn: parent
        width: 360
        height: panelContent.implicitHeight + 48
        radius: 12
        color: Qt.rgba(0.17, 0.17, 0.17, 1)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)

        Column {
            id: panelContent
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 10

            Text {
                objectName: "sheetTitle"
                width: parent.width
                text: "Continue in your browser"
                color: "white"
                font.pixelSize: 15
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "sheetMessage"
                width: parent.width
                text: "Sign in with Google in the browser window that opened. Quorvel continues here when you’re done."
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item {
                width: 1
                height: 6
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10

                Rectangle {
                    objectName: "openAgainButton"
                    width: openAgainText.implicitWidth + 28
                    height: 30
                    radius: 15
                    color: openAgainArea.pressed ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(1, 1, 1, 0.12)
                    Text {
                        id: openAgainText
                        anchors.centerIn: parent
                        text: "Open the page again"
                        color: "white"
                        font.pixelSize: 13
                    }
                    MouseArea {
                        id: openAgainArea
                        anchors.fill: parent
                        onClicked: sheet.openAgain()
                    }
                    KeyboardFocus {
                        radius: parent.radius
                        onPressed: sheet.openAgain()
                    }
                }
                Rectangle {
                    objectName: "cancelButton"
                    width: cancelText.implicitWidth + 28
                    height: 30
                    radius: 15
                    color: cancelArea.pressed ? Qt.rgba(0.85, 0.85, 0.85, 1) : "white"
                    Text {
                        id: cancelText
                        anchors.centerIn: parent
                        text: "Cancel"
                        color: "black"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    MouseArea {
                        id: cancelArea
                        anchors.fill: parent
                        onClicked: sheet.cancel()
                    }
                    KeyboardFocus {
                        radius: parent.radius
                        onPressed: sheet.cancel()
                    }
                }
            }
        }
    }
}
