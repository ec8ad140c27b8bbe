import QtQuick

// A Remix Icon image by name ("ri-settings-3-line"), size × size, in `color` (the foreground of
// the view it sits in). A name without an image draws nothing and keeps the size.
Item {
    id: root
    property string name
    property real size: 16
    property color color: TavixPalette.primaryText

    implicitWidth: size
    implicitHeight: size

    Image {
        objectName: "iconImage"
        anchors.centerIn: parent
        width: root.size
        height: root.size
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(Math.ceil(root.size * Screen.devicePixelRatio), Math.ceil(root.size * Screen.devicePixelRatio))
        // Read anew whenever it is shown, like the icon view it stands for.
        cache: false
        asynchronous: false
        source: root.name.length > 0 && root.name.indexOf("/") < 0
                ? "image://remixicon/" + root.name + "@" + root.color.toString().slice(-6)
                : ""
        opacity: root.color.a
    }
}
