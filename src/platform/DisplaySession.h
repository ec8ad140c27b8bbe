#pragma once

// Whether this program runs in a Wayland session. There an X client sees only the other X
// clients, not the native Wayland programs in front: neither their keys nor their windows.
bool isWaylandSession();
