import QtQuick
import Quorvel.Settings

// What the main window shows: the settings view. The window cannot be made smaller than the
// minimum size of what it shows.
Item {
    id: root
    required property ShortcutStore shortcuts
    required property AccountSession account
    required property ShortcutRecorder recorder

    readonly property size minimumContentSize: Qt.size(settings.minimumWidth, settings.minimumHeight)

    TavixSettingsShell {
        id: settings
        objectName: "settingsShell"
        anchors.fill: parent
        account: root.account
        shortcutStore: root.shortcuts
        recorder: root.recorder
    }
}
