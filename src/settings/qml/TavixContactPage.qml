import QtQuick
import QtQuick.Layouts
import Quorvel.Settings

// The Contact page: the help center (not there yet), customer support by e-mail, and the
// installed version.
TavixPage {
    id: page
    title: "Contact"

    TavixContactPageModel { id: model }

    // Pulled up close under the page title.
    Item {
        width: parent.width
        height: subtitle.height - 26 + 18
        Text {
            id: subtitle
            objectName: "contactSubtitle"
            y: -26
            text: "Help, support, and app information"
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: TavixPalette.secondaryText
        }
    }

    Column {
        width: parent.width
        spacing: 12

        TavixContactCard {
            width: parent.width
            objectName: "helpCenterCard"
            title: "Help center"
            subtitle: "The help center is coming soon."
        }
        TavixContactCard {
            width: parent.width
            objectName: "supportCard"
            title: "Customer support"
            subtitle: "Questions or feedback? Contact the Quorvel team."
            trailing: TavixQuietButtonStyle {
                objectName: "emailLink"
                text: "Email \u2197"
                onClicked: model.openSupportMail()
            }
        }
        TavixContactCard {
            width: parent.width
            objectName: "versionCard"
            title: "Quorvel version"
            subtitle: "Currently installed desktop app version."
            trailing: Text {
                objectName: "versionText"
                text: model.appVersion
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: TavixPalette.secondaryText
            }
        }
    }
}
