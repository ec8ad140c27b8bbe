import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quorvel
import Quorvel.Engine
import Quorvel.Settings

// The root view: the screen the gates choose (sign-in, account loading, permissions, settings).
// Each screen is made anew when it is chosen and goes away, with what it holds, when it is left.
Item {
    id: root
    required property QtObject view
    required property ShortcutStore shortcuts
    required property AccountSession account
    required property ShortcutRecorder recorder

    // An ordinary push button of a dark window.
    component PushButton: Button {
        id: push
        leftPadding: 12
        rightPadding: 12
        implicitHeight: 24
        focusPolicy: Qt.NoFocus
        font.pixelSize: 13
        contentItem: Text {
            text: push.text
            font: push.font
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: Qt.rgba(1, 1, 1, push.down ? 0.28 : 0.18)
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        KeyboardFocus {
            radius: 5
            onPressed: push.clicked()
        }
    }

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
        SignInOnboardingView { objectName: "signInOnboardingView" }
    }

    Component {
        id: accountLoadingContent
        Rectangle {
            objectName: "accountLoadingContent"
            color: Qt.rgba(26 / 255, 26 / 255, 26 / 255, 1)

            ShownWatch { onAppeared: root.view.refreshOnAppear() }

            // A small indeterminate spinner: three quarters of a ring, turning.
            BusyIndicator {
                id: progress
                objectName: "accountLoadingProgress"
                anchors.centerIn: parent
                visible: !root.view.showsAccountLoadFailure
                running: visible
                contentItem: Item {
                    implicitWidth: 18
                    implicitHeight: 18
                    Shape {
                        anchors.fill: parent
                        antialiasing: true
                        ShapePath {
                            strokeColor: Qt.rgba(1, 1, 1, 0.7)
                            strokeWidth: 2
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathAngleArc {
                                centerX: 9
                                centerY: 9
                                radiusX: 7
                                radiusY: 7
                                startAngle: 0
                                sweepAngle: 270
                            }
                        }
                        RotationAnimator on rotation {
                            running: progress.running
                            from: 0
                            to: 360
                            duration: 900
                            loops: Animation.Infinite
                        }
                    }
                }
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
                    PushButton {
                        objectName: "tryAgainButton"
                        text: "Try again"
                        onClicked: root.view.retryAccountLoad()
                    }
                    PushButton {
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

    // The settings, opened on Mode.
    Component {
        id: settingsScreen
        TavixSettingsShell {
            objectName: "settingsShell"
            account: root.account
            shortcutStore: root.shortcuts
            recorder: root.recorder
        }
    }
}
