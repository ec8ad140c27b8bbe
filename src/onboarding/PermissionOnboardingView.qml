import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes

// The first-run screen that asks for Screen Recording and Accessibility: one row per permission
// with its state and a button that asks for it, an instruction with a pictured switch while
// something is missing, and a bottom button that checks again and, with both granted, completes.
Rectangle {
    id: root
    objectName: "permissionOnboardingView"
    required property QtObject permissions
    property bool reduceMotion: false
    signal complete()

    readonly property bool allGranted: permissions.allGranted
    readonly property color green: Qt.rgba(48 / 255, 209 / 255, 88 / 255, 1)
    readonly property color accent: Qt.rgba(10 / 255, 132 / 255, 1, 1)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)

    function continueOrRecheck() {
        permissions.refreshStatus()
        if (permissions.allGranted)
            root.complete()
    }

    color: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)
    implicitWidth: 760
    implicitHeight: 520

    // Closing the main window keeps this screen: the model asks only while it is on screen.
    ShownWatch { id: shownWatch }
    Binding {
        target: root.permissions
        property: "shown"
        value: shownWatch.shown
    }

    component CheckCircle: Shape {
        id: checkCircle
        property color fill
        width: 23
        height: 23
        antialiasing: true
        ShapePath {
            fillColor: checkCircle.fill
            strokeWidth: -1
            scale: Qt.size(23 / 24, 23 / 24)
            PathSvg {
                path: "M12 22C17.5228 22 22 17.5228 22 12C22 6.47715 17.5228 2 12 2C6.47715 2 2 6.47715 2 12C2 17.5228 6.47715 22 12 22ZM17.4571 9.45711L11 15.9142L6.79289 11.7071L8.20711 10.2929L11 13.0858L16.0429 8.04289L17.4571 9.45711Z"
            }
        }
    }

    component PermissionRow: RowLayout {
        id: row
        property string title
        property string detail
        property bool granted
        // Where the keyboard's focus goes when the button turns to "Allowed" under it.
        property list<Item> handOff
        readonly property Item button: openSettings
        signal requested()

        // Placed by a plain column, not a layout: a row laid out by an outer layout kept the
        // places it had while the card was still settling, before the texts had wrapped.
        x: 22
        width: parent.width - 2 * 22
        height: Math.max(82, implicitHeight)
        spacing: 18

        CheckCircle {
            objectName: "checkmark"
            fill: row.granted ? root.green : Qt.rgba(1, 1, 1, 0.18)
        }
        // Takes the room the row has; a detail wider than that wraps. Centred in the row at its
        // own height.
        ColumnLayout {
            objectName: "rowText"
            Layout.fillWidth: true
            Layout.fillHeight: false
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: root.secondaryText
                font.pixelSize: 13
            }
        }
        Item {
            Layout.minimumWidth: 16
            Layout.preferredWidth: 16
        }
        Text {
            objectName: "allowedLabel"
            visible: row.granted
            text: "Allowed"
            color: root.green
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Rectangle {
            id: openSettings
            objectName: "openSettingsButton"
            visible: !row.granted
            implicitWidth: openLabel.implicitWidth + 28
            implicitHeight: 32
            radius: 10
            color: Qt.rgba(1, 1, 1, openArea.pressed ? 0.08 : 0.12)
            Text {
                id: openLabel
                anchors.centerIn: parent
                text: "Open Settings"
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            MouseArea {
                id: openArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.requested()
            }
            KeyboardFocus {
                radius: parent.radius
                handOff: row.handOff
                onPressed: row.requested()
            }
        }
    }

    component DemoSwitch: Rectangle {
        id: demo
        objectName: "demoSwitch"
        property bool reduceMotion: false
        property bool isOn: false

        width: 38
        height: 22
        radius: 11
        color: isOn ? root.accent : Qt.rgba(1, 1, 1, 0.18)
        Behavior on color { enabled: !demo.reduceMotion; ColorAnimation { duration: 250; easing.type: Easing.InOutQuad } }

        Rectangle {
            objectName: "knob"
            width: 18
            height: 18
            radius: 9
            color: "white"
            y: 2
            x: demo.isOn ? demo.width - width - 2 : 2
            Behavior on x { enabled: !demo.reduceMotion; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        }

        Component.onCompleted: if (reduceMotion) isOn = true
        SequentialAnimation {
            running: !demo.reduceMotion
            loops: Animation.Infinite
            PauseAnimation { duration: 1200 }
            ScriptAction { script: demo.isOn = true }
            PauseAnimation { duration: 1800 }
            ScriptAction { script: demo.isOn = false }
        }
    }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        spacing: 0

        Item { Layout.fillHeight: true; Layout.minimumHeight: 28 }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Quorvel needs two permissions to get started."
            color: "white"
            font.pixelSize: 17
            font.weight: Font.Medium
        }

        Rectangle {
            id: permissionCard
            objectName: "permissionCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 34
            Layout.fillWidth: true
            Layout.maximumWidth: 580
            implicitHeight: rows.height
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.055)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.09)

            Column {
                id: rows
                width: parent.width
                PermissionRow {
                    objectName: "screenRecordingRow"
                    handOff: [accessibilityRow.button, bottomButton]
                    title: "Screen Recording"
                    detail: "Reads the question on the display when you use the shortcut."
                    granted: root.permissions.screenGranted
                    onRequested: root.permissions.requestScreenRecording()
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.1)
                    opacity: 0.35
                }
                PermissionRow {
                    id: accessibilityRow
                    objectName: "accessibilityRow"
                    handOff: [bottomButton]
                    title: "Accessibility"
                    detail: "Use Quorvel shortcuts while working in other apps."
                    granted: root.permissions.accessibilityGranted
                    onRequested: root.permissions.requestAccessibility()
                }
            }
        }

        Rectangle {
            objectName: "instructionsCard"
            visible: !root.allGranted
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            Layout.fillWidth: true
            Layout.maximumWidth: 580
            implicitHeight: instructions.implicitHeight + 36
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.055)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.09)

            ColumnLayout {
                id: instructions
                anchors.fill: parent
                anchors.margins: 18
                spacing: 12
                Text {
                    Layout.fillWidth: true
                    text: "After Open Settings, find Quorvel in the list and turn its switch on."
                    color: root.secondaryText
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 48
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.06)
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Quorvel switch being turned on"

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 12
                        Image {
                            source: "qrc:/icons/quorvel.svg"
                            sourceSize: Qt.size(56, 56)
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                        }
                        Text {
                            text: "Quorvel"
                            color: "white"
                            font.pixelSize: 14
                        }
                        Item { Layout.fillWidth: true }
                        Loader {
                            // Made only while the card is shown, so its animation stops with it.
                            active: !root.allGranted
                            sourceComponent: DemoSwitch { reduceMotion: root.reduceMotion }
                        }
                    }
                }
            }
        }

        Rectangle {
            id: bottomButton
            objectName: "bottomButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            implicitWidth: bottomLabel.implicitWidth + 40
            implicitHeight: 38
            radius: 11
            color: bottomArea.pressed ? Qt.darker(root.accent, 1.15) : root.accent
            Text {
                id: bottomLabel
                objectName: "bottomButtonLabel"
                anchors.centerIn: parent
                text: root.allGranted ? "Continue" : "Check again"
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: bottomArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.continueOrRecheck()
            }
            KeyboardFocus {
                radius: parent.radius
                onPressed: root.continueOrRecheck()
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 28 }
    }
}
