import QtQuick
import Quorvel.Settings

// The main window's content: the root view up to the window's top edge, with the window's own
// frame around it. Empty parts of the top area move the window; the edges and corners resize it.
// The window cannot be made smaller than the minimum size of the screen it shows.
Item {
    id: root
    required property QtObject view
    required property QtObject frame
    required property ShortcutStore shortcuts
    required property AccountSession account
    required property ShortcutRecorder recorder

    readonly property size minimumContentSize: root.view.minimumSize

    // Under the content: only presses that no control of the content takes reach it.
    MouseArea {
        objectName: "windowDragArea"
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: 52
        acceptedButtons: Qt.LeftButton
        onPressed: root.frame.startMove()
        onDoubleClicked: root.frame.toggleZoom()
    }

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        view: root.view
        shortcuts: root.shortcuts
        account: root.account
        recorder: root.recorder
    }

    WindowTrafficLightInsets {
        objectName: "windowButtons"
        leftInset: 18
        topInset: 22
        frame: root.frame
    }

    WindowResizeEdges {
        anchors.fill: parent
        frame: root.frame
        visible: !root.frame.zoomed
    }
}
