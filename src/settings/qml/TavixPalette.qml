pragma Singleton
import QtQuick

// The eight fixed colours of the settings view: a dark look of white text and translucent white
// fills on near-black greys.
QtObject {
    readonly property color windowBackground: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)
    readonly property color sidebarTint: Qt.rgba(35 / 255, 35 / 255, 35 / 255, 1)
    readonly property color cardFill: Qt.rgba(1, 1, 1, 0.05)
    readonly property color selectedFill: Qt.rgba(1, 1, 1, 0.10)
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.08)
    readonly property color primaryText: Qt.rgba(1, 1, 1, 1)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.45)
    readonly property color accentBlue: Qt.rgba(10 / 255, 132 / 255, 255 / 255, 1)

    // The default sans-serif and monospace families of the desktop stand in for the system font.
    readonly property string fontFamily: Qt.application.font.family
}
