import QtQuick
import Quorvel.Settings

// The settings view: the sidebar with one row per section, and the selected section's page.
// It opens on Mode; each selection builds the page afresh.
Rectangle {
    id: shell
    required property AccountSession account
    required property ShortcutStore shortcutStore
    required property ShortcutRecorder recorder

    property int selection: TavixSection.Mode

    readonly property int minimumWidth: 1020
    readonly property int minimumHeight: 600

    implicitWidth: minimumWidth
    implicitHeight: minimumHeight
    color: TavixPalette.windowBackground

    function openSubscription() {
        selection = TavixSection.Subscription
    }
    function selectSection(section) {
        selection = section
    }

    // The page of each section. A section whose page does not exist yet shows an empty page with
    // the section's title.
    function pageFor(section) {
        switch (section) {
        case TavixSection.General: return generalPage
        case TavixSection.Security: return securityPage
        case TavixSection.Mode: return modePage
        case TavixSection.Account: return accountPage
        case TavixSection.Subscription: return subscriptionPage
        case TavixSection.Contact: return contactPage
        }
        return emptyPage
    }

    Component {
        id: generalPage
        TavixGeneralPage {
            account: shell.account
            shortcutStore: shell.shortcutStore
            recorder: shell.recorder
            onOpenSubscription: shell.openSubscription()
        }
    }

    Component {
        id: securityPage
        TavixSecurityPage {}
    }

    Component {
        id: modePage
        TavixModePage { shortcutStore: shell.shortcutStore }
    }

    Component {
        id: accountPage
        TavixAccountPage { account: shell.account }
    }

    Component {
        id: subscriptionPage
        TavixSubscriptionPage { account: shell.account }
    }

    Component {
        id: contactPage
        TavixContactPage {}
    }

    Component {
        id: emptyPage
        TavixPage { title: TavixSections.title(shell.selection) }
    }

    Rectangle {
        id: sidebar
        objectName: "sidebar"
        width: 260
        height: parent.height
        // The sidebar's tint over the window's grey; X11 gives no blur of what lies behind.
        color: Qt.tint(TavixPalette.windowBackground, Qt.rgba(TavixPalette.sidebarTint.r, TavixPalette.sidebarTint.g,
                                                              TavixPalette.sidebarTint.b, 0.2))

        Text {
            id: heading
            objectName: "sidebarHeading"
            x: 20
            y: 62
            text: "Quorvel"
            textFormat: Text.PlainText
            font.pixelSize: 23
            font.weight: Font.DemiBold
            color: TavixPalette.primaryText
        }

        Column {
            objectName: "sidebarRows"
            x: 8
            y: heading.y + heading.height + 22
            width: parent.width - 16
            spacing: 4

            Repeater {
                id: rows
                model: TavixSections.allCases
                TavixSidebarButton {
                    required property int modelData
                    objectName: "row_" + TavixSections.rawValue(modelData)
                    width: parent.width
                    item: modelData
                    title: TavixSections.title(modelData)
                    isSelected: shell.selection === modelData
                    onAction: shell.selectSection(modelData)
                }
            }
        }

        Rectangle {
            objectName: "sidebarDivider"
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Qt.rgba(1, 1, 1, 0.055)
        }
    }

    Rectangle {
        objectName: "detailPane"
        // A button of the page that vanishes with the keyboard's focus, with no other button of
        // the page to hand it to, hands it to the row of its page.
        readonly property Item keyboardFocusFallback: rows.count > 0
            ? rows.itemAt(TavixSections.allCases.indexOf(shell.selection)) : null
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height
        color: TavixPalette.windowBackground

        Loader {
            id: page
            objectName: "page"
            anchors.fill: parent
            Component.onCompleted: sourceComponent = shell.pageFor(shell.selection)
        }
        // Every new selection builds its page anew, with fresh state, even when two sections share
        // a component.
        Connections {
            target: shell
            function onSelectionChanged() {
                page.sourceComponent = null
                page.sourceComponent = shell.pageFor(shell.selection)
            }
        }
    }
}
