import QtQuick
import QtQuick.Layouts
import Quorvel.Settings

// The usage block of the General page: how many searches are used or left, a bar where a quota
// applies, and for some plans an offer that leads to the Subscription page. The account is
// refreshed each time the block is shown.
Column {
    id: section
    required property AccountSession account
    signal openSubscription()

    TavixUsageModel {
        id: usage
        objectName: "usageModel"
        account: section.account
    }
    ShownWatch { onAppeared: usage.refresh() }

    TavixSectionLabel { text: "Usage" }

    TavixCard {
        objectName: "usageCard"
        width: section.width

        Column {
            width: parent.width

            Column {
                id: header
                objectName: "usageHeader"
                width: parent.width
                topPadding: 15
                bottomPadding: 15
                leftPadding: 19
                rightPadding: 19
                spacing: 11

                RowLayout {
                    width: header.width - header.leftPadding - header.rightPadding
                    spacing: 8
                    TavixTextPair {
                        objectName: "usageText"
                        Layout.fillWidth: true
                        title: usage.usageTitle
                        subtitle: usage.usageDetail
                    }
                    Text {
                        objectName: "usageCount"
                        text: usage.usageCount
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: TavixPalette.primaryText
                    }
                }

                Item {
                    id: bar
                    objectName: "usageBar"
                    visible: usage.hasProgress
                    width: header.width - header.leftPadding - header.rightPadding
                    height: 5
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.1)
                    }
                    Rectangle {
                        objectName: "usageBarFill"
                        width: usage.usageProgress * bar.width
                        height: parent.height
                        radius: height / 2
                        color: TavixPalette.accentBlue
                    }
                }
            }

            Rectangle {
                visible: usage.hasOffer
                width: parent.width
                height: 1
                color: TavixPalette.hairline
            }

            // The row's faint fill follows the card's rounded bottom corners.
            Item {
                objectName: "upsellRow"
                visible: usage.hasOffer
                width: parent.width
                height: 62
                clip: true
                Rectangle {
                    y: -14
                    width: parent.width
                    height: parent.height + 14
                    radius: 14
                    color: Qt.rgba(1, 1, 1, 0.03)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 19
                    anchors.rightMargin: 19
                    spacing: 14
                    Rectangle {
                        objectName: "upsellBadge"
                        implicitWidth: badgeText.implicitWidth + 20
                        implicitHeight: 26
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.14)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: usage.offerBadge
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: TavixPalette.primaryText
                        }
                    }
                    TavixTextPair {
                        objectName: "upsellText"
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        title: usage.offerTitle
                        subtitle: usage.offerSubtitle
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 12
                    }
                    TavixWhiteButtonStyle {
                        objectName: "upsellButton"
                        text: usage.offerButton
                        onClicked: section.openSubscription()
                    }
                }
            }
        }
    }
}
