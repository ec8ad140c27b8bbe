import QtQuick
import QtQuick.Layouts
import Quorvel.Settings

// The Mode page: how the one mode works, and a sample question to try it on. The texts that name
// the reveal shortcut follow the shortcut store.
TavixPage {
    id: page
    required property ShortcutStore shortcutStore

    title: "Mode"

    TavixModePageModel {
        id: model
        shortcutStore: page.shortcutStore
    }

    TavixSectionLabel { text: "Current mode" }

    TavixCard {
        objectName: "modeCard"
        width: parent.width

        Column {
            width: parent.width
            spacing: 0

            TavixModeRow {
                objectName: "checkModeRow"
                width: parent.width
                iconName: "ri-check-line"
                title: "Check Mode"
                subtitle: "See the question. Get the answer. Works for multiple-choice and short-answer questions."
            }
            Rectangle {
                width: parent.width
                height: 1
                color: TavixPalette.hairline
            }
            TavixModeRow {
                objectName: "hoverRow"
                width: parent.width
                iconName: "ri-cursor-line"
                title: "No switching tabs. Just hover and press Enter."
                subtitle: model.hoverSubtitle
            }
        }
    }

    TavixSectionLabel {
        text: "Test"
        topPadding: 28
    }

    TavixCard {
        objectName: "testCard"
        width: parent.width

        // Padded inside the column, so that the card, which takes its content's size, includes
        // the padding on every side.
        Column {
            width: parent.width
            padding: 18
            spacing: 14

            Column {
                width: parent.width - 2 * 18
                spacing: 3
                Text {
                    objectName: "testTitle"
                    text: "Try it on this sample question"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: TavixPalette.primaryText
                }
                Text {
                    objectName: "testInstructions"
                    width: parent.width
                    text: model.instructions
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: TavixPalette.secondaryText
                }
            }

            TavixSampleQuestion {
                width: parent.width - 2 * 18
                options: model.sampleOptions
                ink: Qt.rgba(0.13, 0.15, 0.20, 1)
                muted: Qt.rgba(0.58, 0.62, 0.69, 1)
            }
        }
    }
}
