import QtQuick
import QtQuick.Templates as T

// A quiet button: its label on a TavixQuietButtonBody. Set `label` for a label other than plain
// text.
T.AbstractButton {
    id: control
    property Component label: null
    // Where the keyboard's focus goes when this button vanishes with it (KeyboardFocus).
    property list<Item> handOff
    readonly property alias body: body

    implicitWidth: body.implicitWidth
    implicitHeight: body.implicitHeight
    padding: 0
    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    font.pixelSize: 13
    font.weight: Font.Medium

    background: TavixQuietButtonBody {
        id: body
        text: control.text
        font: control.font
        label: control.label
        isPressed: control.down
        isEnabled: control.enabled
    }

    KeyboardFocus {
        radius: 10
        handOff: control.handOff
        onPressed: control.clicked()
    }
}
