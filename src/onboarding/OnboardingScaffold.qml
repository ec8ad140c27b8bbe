import QtQuick
import QtQuick.Layouts

// The first-run screens' layout: the text column (headline, subtitle and the screen's own
// controls) on the left, the demonstration card on the right, on the dark grey of the window.
// The two columns share the width equally and are never narrower than 380.
Rectangle {
    id: scaffold
    property string title
    property string subtitle
    // The screen's own controls, placed under the subtitle.
    default property alias content: contentSlot.data

    readonly property color ink: Qt.rgba(0.13, 0.15, 0.20, 1)
    readonly property color muted: Qt.rgba(0.58, 0.62, 0.69, 1)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.55)

    implicitWidth: 760
    implicitHeight: 520
    color: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "textColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 380
            Layout.preferredWidth: 380

            Column {
                id: textBlock
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 40
                anchors.rightMargin: 40
                anchors.verticalCenter: parent.verticalCenter

                Column {
                    objectName: "header"
                    width: parent.width
                    spacing: 10
                    Text {
                        objectName: "title"
                        width: parent.width
                        text: scaffold.title
                        color: "white"
                        font.pixelSize: 30
                        font.weight: Font.Bold
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Text {
                        objectName: "subtitle"
                        width: parent.width
                        text: scaffold.subtitle
                        color: scaffold.secondaryText
                        font.pixelSize: 15
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                Item {
                    width: 1
                    height: 34
                }
                Item {
                    id: contentSlot
                    objectName: "content"
                    width: parent.width
                    implicitHeight: childrenRect.height
                    height: implicitHeight
                }
            }
        }

        Item {
            objectName: "demonstrationColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 380
            Layout.preferredWidth: 380

            OnboardingAnswerPreview {
                anchors.fill: parent
                anchors.margins: 12
                ink: scaffold.ink
                muted: scaffold.muted
            }
        }
    }
}
