import QtQuick
import QtQuick.Layouts
import Quorvel.Settings

// The custom-shortcut card: the reveal shortcut on the record button, "Restore Default" when it
// is not the default, and the recorder's refusal under the row. Recording stops whenever the card
// leaves the screen, with its page or with the main window.
TavixCard {
    id: card
    required property ShortcutStore shortcutStore
    required property ShortcutRecorder recorder

    TavixShortcutCardModel {
        id: cardModel
        objectName: "shortcutCardModel"
        shortcutStore: card.shortcutStore
        recorder: card.recorder
    }
    ShownWatch { onDisappeared: cardModel.stopRecording() }

    SystemPalette {
        id: system
        colorGroup: SystemPalette.Active
    }

    Column {
        width: card.width

        RowLayout {
            objectName: "shortcutRow"
            x: 19
            width: parent.width - 2 * 19
            height: Math.max(68, implicitHeight)
            spacing: 12

            TavixTextPair {
                objectName: "shortcutText"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                title: "Custom Shortcut"
                subtitle: cardModel.subtitle
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 12
            }
            TavixQuietButtonStyle {
                objectName: "restoreDefaultButton"
                visible: cardModel.showsRestoreDefault
                text: "Restore Default"
                handOff: [recordButton]
                onClicked: cardModel.restoreDefault()
            }
            TavixQuietButtonStyle {
                id: recordButton
                objectName: "recordButton"
                text: cardModel.keyCapLabel
                label: Component {
                    Text {
                        objectName: "keyCapLabel"
                        width: Math.max(84, implicitWidth)
                        horizontalAlignment: Text.AlignHCenter
                        text: cardModel.keyCapLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: TavixPalette.primaryText
                    }
                }
                onClicked: cardModel.toggleRecording()

                Rectangle {
                    objectName: "recordingBorder"
                    visible: cardModel.isRecording
                    anchors.fill: parent
                    anchors.margins: -0.75
                    radius: 10.75
                    color: "transparent"
                    border.width: 1.5
                    border.color: system.highlight
                }
            }
        }

        // Pulled 6 up towards the row.
        Item {
            objectName: "rejectionBlock"
            visible: cardModel.rejection.length > 0
            width: parent.width
            height: rejectionText.implicitHeight - 6 + 14
            Text {
                id: rejectionText
                objectName: "rejectionText"
                x: 19
                y: -6
                width: parent.width - 2 * 19
                text: cardModel.rejection
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Qt.rgba(1, 159 / 255, 10 / 255, 1)
            }
        }
    }
}
