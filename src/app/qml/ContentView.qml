import QtQuick
import QtQuick.Controls
import Quorvel
import Quorvel.Engine

// The root view: the screen the gates choose (sign-in, account loading, permissions, settings).
// Each screen is made anew when it is chosen and goes away, with what it holds, when it is left.
Item {
    id: root
    required property QtObject view
    required property QtObject shortcuts

    Loader {
        id: screen
        objectName: "screen"
        anchors.fill: parent
        sourceComponent: {
            switch (root.view.screenName) {
            case "signIn": return signInScreen
            case "accountLoading": return accountLoadingContent
            case "permissions": return permissionScreen
            default: return settingsScreen
            }
        }
    }

    Component {
        id: signInScreen
        SignInOnboardingView {}
    }

    Component {
        id: accountLoadingContent
        Rectangle {
            objectName: "accountLoadingContent"
            color: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)
            palette.windowText: "white"
            palette.buttonText: "white"

            Component.onCompleted: root.view.refreshOnAppear()

            BusyIndicator {
                objectName: "accountLoadingProgress"
                anchors.centerIn: parent
                visible: !root.view.showsAccountLoadFailure
                running: visible
                width: 24
                height: 24
            }

            Column {
                objectName: "accountLoadFailure"
                anchors.centerIn: parent
                spacing: 12
                visible: root.view.showsAccountLoadFailure

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Couldn’t load your account."
                    font.pixelSize: 14
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Button {
                        objectName: "tryAgainButton"
                        text: "Try again"
                        onClicked: root.view.retryAccountLoad()
                    }
                    Button {
                        objectName: "signOutButton"
                        text: "Sign out"
                        onClicked: root.view.submitSignOut()
                    }
                }
            }
        }
    }

    Component {
        id: permissionScreen
        PermissionOnboardingView {
            permissions: PermissionsModel {}
            reduceMotion: root.view.reduceMotion
            onComplete: root.view.completePermissionOnboarding()
        }
    }

    // The settings take this place with the settings shell.
    Component {
        id: settingsScreen
        Rectangle {
            objectName: "settingsPlaceholder"
            color: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)
            Column {
                anchors.centerIn: parent
                spacing: 12
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Quorvel"
                    color: "white"
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "revealHint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Press " + root.shortcuts.shortcutText + " to open the answer window."
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 14
                }
            }
        }
    }
}
