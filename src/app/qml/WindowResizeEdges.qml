import QtQuick

// Thin strips along the window's edges and corners that hand a press to the window manager's
// resize, with the matching cursor.
Item {
    id: root
    required property QtObject frame
    readonly property int thickness: 6

    component Edge: MouseArea {
        property int edges
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        onPressed: root.frame.startResize(edges)
    }

    Edge { objectName: "leftEdge"; edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
        x: 0; y: root.thickness; width: root.thickness; height: root.height - 2 * root.thickness }
    Edge { objectName: "rightEdge"; edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
        x: root.width - root.thickness; y: root.thickness; width: root.thickness; height: root.height - 2 * root.thickness }
    Edge { objectName: "topEdge"; edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor
        x: root.thickness; y: 0; width: root.width - 2 * root.thickness; height: root.thickness }
    Edge { objectName: "bottomEdge"; edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor
        x: root.thickness; y: root.height - root.thickness; width: root.width - 2 * root.thickness; height: root.thickness }
    Edge { objectName: "topLeftCorner"; edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: root.thickness; height: root.thickness }
    Edge { objectName: "topRightCorner"; edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor
        x: root.width - root.thickness; y: 0; width: root.thickness; height: root.thickness }
    Edge { objectName: "bottomLeftCorner"; edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor
        x: 0; y: root.height - root.thickness; width: root.thickness; height: root.thickness }
    Edge { objectName: "bottomRightCorner"; edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor
        x: root.width - root.thickness; y: root.height - root.thickness; width: root.thickness; height: root.thickness }
}
