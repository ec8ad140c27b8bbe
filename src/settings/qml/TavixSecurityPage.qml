import QtQuick
import QtQuick.Layouts
import Quorvel.Engine

// The Security section: whether the two permissions are granted, a button that asks for a missing
// one, and what the program captures. The page makes its own permissions model when it is built;
// the model keeps the flags current while the page is shown, and goes with the page.
TavixPage {
    id: root
    objectName: "securityPage"
    property PermissionsModel permissions: PermissionsModel {}

    // Closing the main window keeps the page: the model asks only while the page is on screen.
    ShownWatch { id: shownWatch }
    Binding {
        target: root.permissions
        property: "shown"
        value: shownWatch.shown
    }

    title: "Security"

    component PermissionRow: Item {
        id: row
        property string title
        property string subtitle
        property bool granted
        // Where the keyboard's focus goes when the button turns to "Allowed" under it.
        property list<Item> handOff
        readonly property Item button: openSettings
        signal requested()

        implicitHeight: Math.max(76, line.implicitHeight)

        RowLayout {
            id: line
            anchors.fill: parent
            anchors.leftMargin: 19
            anchors.rightMargin: 19
            spacing: 12

            TavixTextPair {
                Layout.fillWidth: true
                title: row.title
                subtitle: row.subtitle
            }
            Item { Layout.minimumWidth: 12; Layout.preferredWidth: 12 }
            // The row's status: "Allowed", or the button that asks.
            Text {
                objectName: "allowedLabel"
                visible: row.granted
                text: "Allowed"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Qt.rgba(48 / 255, 209 / 255, 88 / 255, 1)
            }
            TavixQuietButtonStyle {
                id: openSettings
                objectName: "openSettingsButton"
                visible: !row.granted
                text: "Open Settings"
                handOff: row.handOff
                onClicked: row.requested()
            }
        }
    }

    TavixSectionLabel { text: "App permissions" }

    TavixCard {
        objectName: "permissionsCard"
        width: parent.width
        Column {
            width: parent.width
            PermissionRow {
                id: screenRecordingRow
                objectName: "screenRecordingRow"
                width: parent.width
                handOff: [accessibilityRow.button]
                title: "Screen recording"
                subtitle: "Required to read the question under the pointer."
                granted: root.permissions.screenGranted
                onRequested: root.permissions.requestScreenRecording()
            }
            Rectangle {
                width: parent.width
                height: 1
                color: TavixPalette.hairline
            }
            PermissionRow {
                id: accessibilityRow
                objectName: "accessibilityRow"
                width: parent.width
                handOff: [screenRecordingRow.button]
                title: "Accessibility"
                subtitle: "Required for global keyboard shortcuts."
                granted: root.permissions.accessibilityGranted
                onRequested: root.permissions.requestAccessibility()
            }
        }
    }

    TavixSectionLabel {
        text: "Privacy"
        topPadding: 28
    }

    TavixCard {
        objectName: "privacyCard"
        width: parent.width
        Item {
            width: parent.width
            implicitHeight: scope.implicitHeight + 2 * 15
            height: implicitHeight
            TavixTextPair {
                id: scope
                objectName: "captureScope"
                x: 19
                y: 15
                width: parent.width - 2 * 19
                title: "Capture scope"
                subtitle: "Only the display containing the pointer is captured when you trigger a search."
            }
        }
    }
}
