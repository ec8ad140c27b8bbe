import QtQuick
import Quorvel.Settings

// The sample quiz card of the Mode page, drawn light inside the dark settings view. The options
// are only drawn: the card reacts to no click. Behind it lies the anchor that tells the answer
// engine the pointer is on the sample question.
Rectangle {
    id: card
    // [{letter, text}] in display order.
    property var options: []
    property color ink
    property color muted

    objectName: "sampleQuestion"
    implicitHeight: content.implicitHeight + 2 * 22
    color: "white"
    radius: 10

    TavixSampleQuestionAnchor {
        objectName: "sampleQuestionAnchor"
        anchors.fill: parent
    }

    Column {
        id: content
        x: 22
        y: 22
        width: parent.width - 2 * 22
        spacing: 0

        Text {
            text: "Question 1"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: card.muted
        }
        Text {
            objectName: "questionText"
            width: parent.width
            topPadding: 10
            bottomPadding: 18
            text: "Which built-in Python function prints text to the console?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.Bold
            color: card.ink
        }
        Column {
            width: parent.width
            spacing: 10

            Repeater {
                model: card.options

                Rectangle {
                    id: option
                    required property var modelData
                    objectName: "option_" + modelData.letter
                    width: parent.width
                    height: 50
                    radius: 10
                    color: Qt.rgba(0.96, 0.96, 0.98, 1)
                    border.width: 1
                    border.color: Qt.rgba(0.90, 0.91, 0.93, 1)

                    Row {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 14

                        Item {
                            width: 24
                            height: 24
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                anchors.centerIn: parent
                                text: option.modelData.letter
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: card.muted
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: width / 2
                                color: "transparent"
                                border.width: 1.5
                                border.color: Qt.rgba(card.muted.r, card.muted.g, card.muted.b, 0.7)
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: option.modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.family: "monospace"
                            color: card.ink
                        }
                    }
                }
            }
        }
    }
}
