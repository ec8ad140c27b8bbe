import QtQuick

// The look of a quiet button: a faint white plate that brightens under the pointer and dims while
// pressed. Hover counts only while the button is enabled; a disabled button keeps its last hover
// flag and leaves the cursor alone.
Item {
    id: body
    property string text
    property font font
    property bool isPressed: false
    property bool isEnabled: true
    property bool isHovered: false
    // The label drawn instead of plain text, when the button brings its own.
    property Component label: null

    readonly property real fillOpacity: isPressed ? 0.08 : (isHovered && isEnabled ? 0.18 : 0.12)
    readonly property real labelOpacity: isPressed ? 0.7 : 0.95

    implicitWidth: labelLoader.implicitWidth + 2 * 14
    implicitHeight: 32
    opacity: isEnabled ? 1.0 : 0.45
    scale: isPressed ? 0.98 : 1.0

    // Only the pressed state animates; hover changes show at once.
    property real shownFill: fillOpacity
    property real shownLabel: labelOpacity
    states: State {
        name: "pressed"
        when: body.isPressed
        PropertyChanges { target: body; shownFill: 0.08; shownLabel: 0.7 }
    }
    transitions: Transition {
        NumberAnimation { properties: "shownFill,shownLabel,scale"; duration: 80; easing.type: Easing.OutQuad }
    }

    Rectangle {
        objectName: "buttonFill"
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(1, 1, 1, body.shownFill)
    }

    Loader {
        id: labelLoader
        objectName: "buttonLabel"
        anchors.centerIn: parent
        opacity: body.shownLabel
        sourceComponent: body.label ? body.label : plainLabel
    }

    Component {
        id: plainLabel
        Text {
            text: body.text
            textFormat: Text.PlainText
            font: body.font
            color: TavixPalette.primaryText
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: {
            if (body.isEnabled)
                body.isHovered = hovered
        }
    }
}
