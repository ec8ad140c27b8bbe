import QtQuick
import Quorvel.Settings

// One row of the settings sidebar: the section's icon and title, lit when selected or pointed at.
// Selection changes fade over 0.12 s; hover changes show at once.
Item {
    id: row
    property int item
    property string title
    property bool isSelected: false
    property bool isHovered: false
    signal action()

    readonly property real fillOpacity: isSelected ? 0.10 : (isHovered ? 0.075 : 0)
    readonly property real foregroundOpacity: isSelected || isHovered ? 1.0 : 0.86

    implicitHeight: 34
    height: 34

    // The values drawn: they follow the two above, easing only when the selection changes.
    property real shownFill: fillOpacity
    property real shownForeground: foregroundOpacity
    states: State {
        name: "selected"
        when: row.isSelected
        PropertyChanges { target: row; shownFill: 0.10; shownForeground: 1.0 }
    }
    transitions: Transition {
        NumberAnimation { properties: "shownFill,shownForeground"; duration: 120; easing.type: Easing.OutQuad }
    }

    Rectangle {
        objectName: "rowFill"
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(1, 1, 1, row.shownFill)
    }

    Row {
        x: 12
        width: parent.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            TavixRemixIcon {
                objectName: "rowIcon"
                anchors.centerIn: parent
                name: TavixSections.iconName(row.item)
                size: 16
                color: Qt.rgba(1, 1, 1, row.shownForeground)
            }
        }

        Text {
            objectName: "rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, row.shownForeground)
        }
    }

    TapHandler {
        onTapped: row.action()
    }

    KeyboardFocus {
        radius: 10
        onPressed: row.action()
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: row.isHovered = hovered
    }
}
