import QtQuick

// A heading over a card.
Text {
    textFormat: Text.PlainText
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: TavixPalette.primaryText
    bottomPadding: 12
}
