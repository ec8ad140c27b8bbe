import QtQuick
import QtQuick.Layouts
import Quorvel.Settings

// The Subscription page: the Pro and Max plans with their checkout buttons, the billing portal for
// subscribers, and the account's last error. Every showing reloads the account.
TavixPage {
    id: page
    required property AccountSession account

    title: "Subscription"

    TavixSubscriptionPageModel {
        id: model
        account: page.account
    }
    ShownWatch { onAppeared: model.refreshOnAppear() }

    RowLayout {
        objectName: "planCards"
        width: parent.width
        spacing: 13

        // The cards stay while their states change, so that the pointer's place over them holds.
        Repeater {
            model: model.planCards.length
            TavixPlanCard {
                required property int index
                Layout.fillWidth: true
                Layout.preferredWidth: 1 // the row's width is shared equally
                Layout.alignment: Qt.AlignVCenter
                plan: model.planCards[index]
                onPurchase: model.purchasePlan(plan.key)
            }
        }
    }

    Column {
        objectName: "manageSection"
        visible: model.showsManageCard
        width: parent.width

        TavixSectionLabel {
            text: "Manage subscription"
            topPadding: 28
        }
        TavixCard {
            width: parent.width
            height: 68

            RowLayout {
                objectName: "billingPortalRow"
                anchors.fill: parent
                anchors.leftMargin: 19
                anchors.rightMargin: 19
                spacing: 12

                TavixTextPair {
                    Layout.fillWidth: true
                    title: "Billing portal"
                    subtitle: "Cancel, change your plan or card, or get receipts."
                }
                // The text takes the slack; at least this much stays between it and the button.
                Item { Layout.preferredWidth: 12 }
                TavixWhiteButtonStyle {
                    objectName: "manageButton"
                    text: "Manage"
                    onClicked: model.openBillingPortal()
                }
            }
        }
    }

    Text {
        objectName: "errorLine"
        visible: model.hasError
        width: parent.width
        topPadding: 12
        text: model.errorMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        // The platform's standard red, as it shows on a dark background.
        color: Qt.rgba(1, 69 / 255, 58 / 255, 1)
    }
}
