import QtQuick
import Quorvel.Settings

// The General page: the usage block and, under "Shortcut", the custom-shortcut card.
TavixPage {
    id: page
    required property AccountSession account
    required property ShortcutStore shortcutStore
    required property ShortcutRecorder recorder
    signal openSubscription()

    title: "General"

    TavixUsageSection {
        width: parent.width
        account: page.account
        onOpenSubscription: page.openSubscription()
    }
    Item {
        width: 1
        height: 28
    }
    TavixSectionLabel { text: "Shortcut" }
    TavixShortcutCard {
        width: parent.width
        shortcutStore: page.shortcutStore
        recorder: page.recorder
    }
}
