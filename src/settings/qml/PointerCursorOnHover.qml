import QtQuick

// Clickable things show the pointing hand while the pointer is over them, and the arrow after.
HoverHandler {
    cursorShape: Qt.PointingHandCursor
}
