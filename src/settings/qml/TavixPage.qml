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
