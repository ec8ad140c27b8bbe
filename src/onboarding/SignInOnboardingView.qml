import QtQuick
import Quorvel

// The first-run sign-in screen: one way in, "Continue with Google", beside the demonstration.
// While the sign-in waits for the browser, a modal sheet covers the screen.
Item {
    id: view
    property SignInOnboardingModel model: SignInOnboardingModel {}
    // A sign-in that ends without getting through (cancelled, failed) brings the keyboard's focus
    // back to the button, from the sheet or from the button itself, turned off while it ran.
    readonly property Item keyboardFocusFallback: googleButton

    implicitWidth: 760
    implicitHeight: 520

    OnboardingScaffold {
        id: scaffold
        anchors.fill: parent
        title: "See the question. Get the answer."
        subtitle: "Check answers in your class materials. Sign in with Google to continue."

        Column {
            objectName: "signInControls"
            width: parent.width
            spacing: 12

            GoogleSignInButton {
                id: googleButton
                objectName: "googleSignInButton"
                anchors.horizontalCenter: parent.horizontalCenter
                title: "Continue with Google"
                isLoading: view.model.isWorking
                enabled: !view.model.isWorking
                onAction: view.model.startGoogleSignIn()
            }
            Text {
                objectName: "errorText"
                visible: view.model.errorText !== null && view.model.errorText !== undefined
                width: parent.width
                text: visible ? view.model.errorText : ""
                color: scaffold.secondaryText
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    SignInBrowserSheet {
        objectName: "browserSheet"
        anchors.fill: parent
        visible: view.model.isWaitingForBrowser
        onCancel: view.model.cancelBrowserSignIn()
        onOpenAgain: view.model.openSignInPageAgain()
    }
}
