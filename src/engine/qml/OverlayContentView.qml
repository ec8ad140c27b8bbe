import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvel
import Quorvel.Engine

// The answer window: a ready prompt with the last failure, or the answer while it is typed.
// Reads the answer session and the reveal shortcut; changes nothing.
Item {
    id: root
    required property QtObject menuBar
    required property QtObject shortcuts

    readonly property int mode: menuBar.mode
    readonly property string title: mode === MenuBarIconMode.Loading ? "Thinking"
                                  : mode === MenuBarIconMode.Ready ? "Ready" : "Answer"

    width: 460
    height: 460

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.8)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            id: header
            objectName: "header"
            spacing: 6
            Layout.fillWidth: true
            readonly property color foreground: Qt.rgba(1, 1, 1, 0.7)

            Image {
                source: "image://remixicon/graduation-cap-fill"
                sourceSize: Qt.size(28, 28)
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                opacity: 0.7
            }
            Text {
                objectName: "title"
                text: root.title
                textFormat: Text.PlainText
                color: header.foreground
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            AnimatedEllipsis {
                objectName: "loadingEllipsis"
                visible: root.mode === MenuBarIconMode.Loading
                running: visible
                opacity: 0.7
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            Item { Layout.fillWidth: true }
        }

        ColumnLayout {
            id: readyBody
            objectName: "readyPrompt"
            visible: root.mode === MenuBarIconMode.Ready
            spacing: 14
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item { Layout.fillHeight: true }
            CursorWithRays {
                Layout.alignment: Qt.AlignHCenter
                opacity: 0.85
            }
            Text {
                objectName: "instruction"
                text: "Hover over a question,\nthen press Enter to see the answer."
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Text {
                objectName: "lastError"
                visible: root.menuBar.lastError !== ""
                text: root.menuBar.lastError
                // Outside text (a reply body can be in it) is shown as it is, never as markup.
                textFormat: Text.PlainText
                color: "#FFD60A"
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Item { Layout.fillHeight: true }
        }

        Flickable {
            id: answerScroll
            objectName: "answerScroll"
            visible: !readyBody.visible
            clip: true
            interactive: false
            contentWidth: width
            contentHeight: answerText.implicitHeight
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            TextEdit {
                id: answerText
                objectName: "answerText"
                width: answerScroll.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: "white"
                font.pixelSize: 16
                text: root.menuBar.displayedText + (root.mode === MenuBarIconMode.Streaming ? "\u258C" : "")
            }

            // Keep the end of the answer in view as it grows.
            NumberAnimation {
                id: scrollToEnd
                target: answerScroll
                property: "contentY"
                duration: 100
                easing.type: Easing.Linear
            }
            Connections {
                target: root.menuBar
                function onDisplayedTextChanged() {
                    Qt.callLater(answerScroll.scrollToBottom)
                }
            }
            // The text reflows when the view gets its width or height: aim again.
            onContentHeightChanged: Qt.callLater(scrollToBottom)
            onHeightChanged: Qt.callLater(scrollToBottom)
            function scrollToBottom() {
                scrollToEnd.stop()
                scrollToEnd.to = Math.max(0, contentHeight - height)
                scrollToEnd.start()
            }
        }

        RowLayout {
            id: footer
            objectName: "footer"
            spacing: 5
            readonly property color foreground: Qt.rgba(1, 1, 1, 0.6)

            KeyCap { text: "\u21A9"; textColor: footer.foreground; font.pixelSize: 11 }
            Text { text: "Answer"; textFormat: Text.PlainText; color: footer.foreground; font.pixelSize: 11 }
            Text {
                text: "\u00B7"
                textFormat: Text.PlainText
                color: footer.foreground
                font.pixelSize: 11
                leftPadding: 3
                rightPadding: 3
            }
            KeyCap {
                objectName: "revealKeyCap"
                text: root.shortcuts.shortcutText
                textColor: footer.foreground
                font.pixelSize: 11
            }
            Text { text: "Close"; textFormat: Text.PlainText; color: footer.foreground; font.pixelSize: 11 }
        }
    }
}
