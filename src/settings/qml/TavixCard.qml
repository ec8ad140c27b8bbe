import QtQuick

// A rounded card around its content; the card adds no padding and takes the content's size.
Item {
    id: root
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: 14
        color: TavixPalette.cardFill
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    // The outline lies centred on the card's edge, over the content.
    Rectangle {
        objectName: "cardOutline"
        anchors.fill: parent
        anchors.margins: -0.5
        radius: 14.5
        color: "transparent"
        border.width: 1
        border.color: TavixPalette.hairline
    }
}
