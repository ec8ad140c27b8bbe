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

            // The answer followed piece by piece: each typed character is inserted where the answer
            // ends, where assigning the whole text again would lay all of it out anew for every
            // character. An insertion still lays out its whole paragraph, so a long paragraph is
            // cut where it wraps anyway, at the start of its last line: it is drawn the same, and
            // each character lays out a few lines at most. (A right-to-left paragraph, whose lines
            // start at their right, is left whole.)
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

                readonly property string cursorGlyph: "\u258C"
                property bool showsCursor: false
                readonly property int longParagraph: 500
                property int paragraphStart: 0 // of the last paragraph

                // Replaced in place rather than assigned: an assignment would take back the
                // drawing of only the lines in view that the window asks of this text.
                function showWhole() {
                    showsCursor = root.menuBar.mode === MenuBarIconMode.Streaming
                    const shown = root.menuBar.displayedText
                    remove(0, length)
                    insert(0, shown + (showsCursor ? cursorGlyph : ""))
                    paragraphStart = 0
                    follow(shown, 0)
                }
                function showAppended(piece) {
                    const at = length - (showsCursor ? cursorGlyph.length : 0)
                    insert(at, piece)
                    follow(piece, at)
                    if (at + piece.length - paragraphStart > longParagraph)
                        cutAtLastLine(at + piece.length)
                }
                // Notes where the last paragraph starts once `piece` stands at `at`.
                function follow(piece, at) {
                    const end = Math.max(piece.lastIndexOf("\n"), piece.lastIndexOf("\r"),
                                         piece.lastIndexOf("\u2029"))
                    if (end >= 0)
                        paragraphStart = at + end + 1
                }
                function cutAtLastLine(end) {
                    const last = positionToRectangle(end)
                    // The left end of a left-to-right line is where it starts; of a right-to-left
                    // one, where it ends (and there is nothing to cut after that).
                    const lineStart = positionAt(0, last.y + last.height / 2)
                    if (lineStart <= paragraphStart || lineStart >= end)
                        return
                    insert(lineStart, "\n")
                    paragraphStart = lineStart + 1
                }
                // The cursor follows the text only while the answer streams.
                function followMode() {
                    const streaming = root.menuBar.mode === MenuBarIconMode.Streaming
                    if (streaming === showsCursor)
                        return
                    if (streaming)
                        insert(length, cursorGlyph)
                    else
                        remove(length - cursorGlyph.length, length)
                    showsCursor = streaming
                }
                Component.onCompleted: showWhole()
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
                function onDisplayedTextReplaced() {
                    answerText.showWhole()
                }
                function onDisplayedTextAppended(piece) {
                    answerText.showAppended(piece)
                }
                function onDisplayedTextChanged() {
                    Qt.callLater(answerScroll.scrollToBottom)
                }
                function onModeChanged() {
                    answerText.followMode()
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
