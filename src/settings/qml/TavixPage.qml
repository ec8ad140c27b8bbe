import QtQuick

// The frame of every settings page: the title over the page's content in a column at most 680
// wide, centred in the pane, scrolling vertically without a visible scroll bar.
Flickable {
    id: root
    property string title
    default property alias content: body.data

    contentWidth: width
    contentHeight: column.height + 49 + 48
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    clip: true

    // The keyboard scrolls the page wherever its focus rests in the window (the pages have few
    // controls, and the Mode page none): the arrows by a line, Page Up and Page Down by all but a
    // line of the pane, Home and End to either end.
    readonly property real lineStep: 40
    function scrollTo(y) {
        contentY = Math.max(0, Math.min(y, contentHeight - height))
    }
    Shortcut {
        sequences: ["Down"]
        enabled: root.visible
        onActivated: root.scrollTo(root.contentY + root.lineStep)
    }
    Shortcut {
        sequences: ["Up"]
        enabled: root.visible
        onActivated: root.scrollTo(root.contentY - root.lineStep)
    }
    Shortcut {
        sequences: ["PgDown"]
        enabled: root.visible
        onActivated: root.scrollTo(root.contentY + Math.max(root.lineStep, root.height - root.lineStep))
    }
    Shortcut {
        sequences: ["PgUp"]
        enabled: root.visible
        onActivated: root.scrollTo(root.contentY - Math.max(root.lineStep, root.height - root.lineStep))
    }
    Shortcut {
        sequences: ["Home"]
        enabled: root.visible
        onActivated: root.scrollTo(0)
    }
    Shortcut {
        sequences: ["End"]
        enabled: root.visible
        onActivated: root.scrollTo(root.contentHeight)
    }

    // A control that the keyboard's focus reaches is scrolled into sight, its focus ring too.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.window.activeFocusItem
            let inside = item
            while (inside && inside !== root.contentItem)
                inside = inside.parent
            if (!inside)
                return
            const margin = 12
            const top = item.mapToItem(root.contentItem, 0, 0).y - margin
            const bottom = top + item.height + 2 * margin
            if (top < root.contentY)
                root.contentY = Math.max(0, top)
            else if (bottom > root.contentY + root.height)
                root.contentY = Math.min(bottom - root.height, Math.max(0, root.contentHeight - root.height))
        }
    }

    Column {
        id: column
        objectName: "pageColumn"
        width: Math.max(0, Math.min(680, root.width - 2 * 36))
        x: 36 + Math.max(0, (root.width - 2 * 36 - width) / 2)
        y: 49
        spacing: 0

        Text {
            objectName: "pageTitle"
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 25
            font.weight: Font.DemiBold
            color: TavixPalette.primaryText
            bottomPadding: 34
        }

        Column {
            id: body
            objectName: "pageContent"
            width: parent.width
            spacing: 0
        }
    }
}
