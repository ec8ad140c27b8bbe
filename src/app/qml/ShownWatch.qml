import QtQuick

// Tells the view it lies in when it comes onto the screen and when it leaves it. Closing the
// main window only hides it, with every view inside kept as it was, so being made is not the only
// way to appear: the window shown again, or restored from the taskbar, counts too. Leaving is the
// opposite: removed, hidden (the window or the view) or minimised.
Item {
    id: watch
    objectName: "shownWatch"
    readonly property bool shown: visible && Window.window !== null && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized
    signal appeared()
    signal disappeared()

    onShownChanged: shown ? appeared() : disappeared()
    Component.onCompleted: if (shown) appeared()
    Component.onDestruction: if (shown) disappeared()
}
