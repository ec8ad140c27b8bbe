import QtQuick
import QtQuick.Layouts

// One card of the Contact page, 68 high: a title over a subtitle and, at the right, what the card
// offers (`trailing`), if anything.
TavixCard {
    id: card
    property string title
    property string subtitle
    property Component trailing: null

    height: 68

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 19
        anchors.rightMargin: 19
        spacing: 12

        TavixTextPair {
            Layout.fillWidth: true
            title: card.title
            subtitle: card.subtitle
        }
        // The text takes the slack; at least this much stays between it and what follows.
        Item { Layout.preferredWidth: 8 }
        Loader {
            objectName: "trailing"
            active: card.trailing !== null
            sourceComponent: card.trailing
        }
    }
}
