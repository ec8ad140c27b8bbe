import QtQuick
import QtQuick.Layouts
import Quorvel.Settings

// The Account page: who is signed in, "Sign out", and the account's status rows. While an account
// refresh runs it shows only a progress indicator.
TavixPage {
    id: page
    required property AccountSession account

    title: "Account"

    TavixAccountPageModel {
        id: model
        account: page.account
    }

    Item {
        objectName: "accountProgress"
        visible: model.isLoading
        width: parent.width
        height: visible ? 180 : 0
        TavixSmallSpinner {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Column {
        objectName: "accountContent"
        visible: !model.isLoading
        width: parent.width
        spacing: 0

        RowLayout {
            objectName: "profileHeader"
            width: parent.width
            spacing: 14

            Rectangle {
                objectName: "avatar"
                Layout.preferredWidth: 58
                Layout.preferredHeight: 58
                radius: 29
                color: Qt.rgba(1, 1, 1, 0.88)
                TavixRemixIcon {
                    anchors.centerIn: parent
                    name: "ri-user-line"
                    size: 28
                    color: Qt.rgba(0, 0, 0, 0.75)
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "accountEmail"
                    width: parent.width
                    text: model.accountEmail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: TavixPalette.primaryText
                }
                Text {
                    objectName: "roleLabel"
                    text: model.roleLabel
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: TavixPalette.secondaryText
                }
            }
            TavixQuietButtonStyle {
                objectName: "signOutButton"
                text: "Sign out"
                enabled: model.signOutEnabled
                onClicked: model.submitSignOut()
            }
        }

        TavixSectionLabel {
            text: "Account status"
            topPadding: 30
        }

        TavixCard {
            objectName: "statusCard"
            width: parent.width

            Column {
                width: parent.width
                spacing: 0

                Repeater {
                    id: rows
                    model: model.accountRows

                    Column {
                        required property var modelData
                        required property int index
                        width: parent.width

                        RowLayout {
                            objectName: "statusRow_" + modelData.label
                            x: 19
                            width: parent.width - 2 * 19
                            height: 58
                            Text {
                                text: modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: TavixPalette.primaryText
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                objectName: "statusValue"
                                text: modelData.value
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: TavixPalette.secondaryText
                            }
                        }
                        Rectangle {
                            visible: index < rows.count - 1
                            width: parent.width
                            height: visible ? 1 : 0
                            color: TavixPalette.hairline
                        }
                    }
                }
            }
        }
    }
}
