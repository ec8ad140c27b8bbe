import QtQuick

// The two-line text block of a card row: a title over a subtitle of at most two lines.
Item {
    id: root
    property string title
    property string subtitle

    implicitWidth: Math.max(titleText.implicitWidth, subtitleText.implicitWidth)
    implicitHeight: column.height

    Column {
        id: column
        width: root.width
        spacing: 3

        Text {
            id: titleText
            objectName: "pairTitle"
            width: root.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.Medium
            color: TavixPalette.primaryText
        }

        Text {
            id: subtitleText
            objectName: "pairSubtitle"
            width: root.width
            text: root.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.Normal
            color: TavixPalette.secondaryText
        }
    }
}
