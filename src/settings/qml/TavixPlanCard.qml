import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// One plan of the Subscription page: title, price, monthly limit, the plan button and the
// features. The featured plan lies on a blue gradient with a blue outline.
Item {
    id: card
    // One entry of TavixSubscriptionPageModel.planCards.
    property var plan
    signal purchase()

    objectName: "planCard_" + plan.key
    implicitHeight: Math.max(320, column.implicitHeight + 2 * 17)

    Rectangle {
        objectName: "planFill"
        anchors.fill: parent
        radius: 16
        color: TavixPalette.cardFill
        gradient: card.plan.featured ? featuredGradient : null
    }
    Gradient {
        id: featuredGradient
        GradientStop { position: 0; color: Qt.rgba(26 / 255, 66 / 255, 117 / 255, 1) }
        GradientStop { position: 1; color: Qt.rgba(10 / 255, 28 / 255, 51 / 255, 1) }
    }

    Column {
        id: column
        x: 21
        y: 17
        width: parent.width - 2 * 21
        spacing: 14

        Column {
            objectName: "planHeader"
            width: parent.width
            spacing: 6
            Text {
                text: card.plan.title
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: TavixPalette.primaryText
            }
            Row {
                objectName: "priceLine"
                spacing: 5
                Text {
                    id: price
                    text: card.plan.price
                    textFormat: Text.PlainText
                    font.pixelSize: 27
                    font.weight: Font.Medium
                    color: TavixPalette.primaryText
                }
                Text {
                    // On the price's first baseline.
                    y: price.baselineOffset - baselineOffset
                    text: "/ month"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: TavixPalette.secondaryText
                }
            }
            Text {
                text: card.plan.limitLine
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.8)
            }
        }

        Item {
            width: parent.width
            height: 36
            T.AbstractButton {
                id: button
                objectName: "planButton"
                anchors.fill: parent
                enabled: card.plan.buttonEnabled
                focusPolicy: Qt.NoFocus
                text: card.plan.buttonLabel
                onClicked: card.purchase()

                KeyboardFocus {
                    radius: 10
                    onPressed: button.clicked()
                }

                readonly property string look: card.plan.buttonLook
                background: Rectangle {
                    objectName: "planButtonFill"
                    radius: 10
                    color: button.look === "current" ? Qt.rgba(1, 1, 1, 0.06)
                         : button.look === "featured" ? TavixPalette.accentBlue : "white"
                }
                contentItem: Text {
                    objectName: "planButtonLabel"
                    text: button.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: button.look === "current" ? TavixPalette.secondaryText
                         : button.look === "featured" ? "white" : "black"
                }
            }
            // Over every card but the current one, whether or not the button can be pressed (a
            // handler on the disabled button itself would hear nothing).
            HoverHandler {
                objectName: "planButtonHover"
                enabled: card.plan.setsCursor
                cursorShape: Qt.PointingHandCursor
            }
        }

        Column {
            objectName: "features"
            width: parent.width
            spacing: 10
            Repeater {
                model: card.plan.features
                Row {
                    required property string modelData
                    width: parent.width
                    spacing: 8
                    TavixRemixIcon {
                        y: (featureText.lineHeightPixels - height) / 2
                        name: "ri-check-line"
                        size: 12
                        color: card.plan.featured ? TavixPalette.accentBlue : TavixPalette.secondaryText
                    }
                    Text {
                        id: featureText
                        readonly property real lineHeightPixels: fontMetrics.height
                        width: parent.width - 12 - parent.spacing
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.7)
                        FontMetrics {
                            id: fontMetrics
                            font: featureText.font
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "planOutline"
        anchors.fill: parent
        anchors.margins: -0.5
        radius: 16.5
        color: "transparent"
        border.width: 1
        border.color: card.plan.featured ? Qt.rgba(TavixPalette.accentBlue.r, TavixPalette.accentBlue.g,
                                                    TavixPalette.accentBlue.b, 0.85)
                                         : TavixPalette.hairline
    }
}
