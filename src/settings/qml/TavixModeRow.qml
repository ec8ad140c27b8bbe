import QtQuick
import QtQuick.Layouts

// One row of the Mode page's mode card: an icon and a title over a subtitle, 72 high.
Item {
    id: row
    property string iconName
    property string title
    property string subtitle

    implicitHeight: 72

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 13

        Item {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 18
            TavixRemixIcon {
                anchors.centerIn: parent
                name: row.iconName
                size: 18
            }
        }
        TavixTextPair {
            Layout.fillWidth: true
            title: row.title
            subtitle: row.subtitle
        }
    }
}
