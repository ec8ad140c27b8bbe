import QtQuick
import QtQuick.Layouts

// A still picture of what the program does: a light quiz card with the pointer resting on the
// right option, and the dark answer bubble naming it.
Item {
    id: preview
    property color ink
    property color muted

    Rectangle {
        id: quizCard
        objectName: "quizCard"
        anchors.fill: parent
        radius: 14
        color: "white"

        Column {
            objectName: "quizContent"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 22
            anchors.topMargin: 22 + 150

            Text {
                objectName: "quizLabel"
                text: "Biology · Quiz"
                color: preview.muted
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "question"
                width: parent.width
                text: "Which process lets plants turn sunlight into energy?"
                color: preview.ink
                font.pixelSize: 17
                font.weight: Font.Bold
                wrapMode: Text.WordWrap
                topPadding: 8
                bottomPadding: 16
            }
            Column {
                objectName: "optionRows"
                width: parent.width
                spacing: 8
                Repeater {
                    model: [
                        { letter: "A", text: "Respiration", showsPointer: false },
                        { letter: "B", text: "Digestion", showsPointer: false },
                        { letter: "C", text: "Photosynthesis", showsPointer: true },
                        { letter: "D", text: "Evaporation", showsPointer: false }
                    ]
                    delegate: Rectangle {
                        objectName: "option" + modelData.letter
                        width: parent.width
                        height: 42
                        radius: 10
                        color: Qt.rgba(0.96, 0.96, 0.98, 1)

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 14
                            anchors.rightMargin: 14
                            spacing: 12

                            Item {
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                                Text {
                                    anchors.centerIn: parent
                                    text: modelData.letter
                                    color: preview.muted
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: width / 2
                                    color: "transparent"
                                    border.width: 1.5
                                    border.color: Qt.rgba(preview.muted.r, preview.muted.g, preview.muted.b, 0.7)
                                }
                            }
                            Text {
                                text: modelData.text
                                color: preview.ink
                                font.pixelSize: 14
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Image {
                                objectName: "pointer"
                                visible: modelData.showsPointer
                                source: "image://remixicon/cursor-fill@" + preview.ink.toString().substring(1)
                                sourceSize: Qt.size(32, 32)
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: answerBubble
        objectName: "answerBubble"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 18
        width: 240
        height: bubbleContent.implicitHeight + 28
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.85)

        Column {
            id: bubbleContent
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8

            Row {
                spacing: 6
                opacity: 0.7
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "image://remixicon/graduation-cap-fill"
                    sourceSize: Qt.size(26, 26)
                    width: 13
                    height: 13
                }
                Text {
                    text: "Answer"
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "answer"
                text: "C. Photosynthesis"
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "explanation"
                width: parent.width
                text: "Plants turn sunlight into energy."
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
    }
}
