import QtQuick

// A key drawn as a small cap: the text in semibold on a faint rounded plate.
Rectangle {
    id: root
    property alias text: label.text
    property alias font: label.font
    property alias textColor: label.color

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 6
    color: Qt.rgba(1, 1, 1, 0.15)

    Text {
        id: label
        anchors.centerIn: parent
        font.weight: Font.DemiBold
        // A key's name comes from the keyboard layout: shown as it is ("<" is a key).
        textFormat: Text.PlainText
    }
}
