#include "platform/KeyCodes.h"

#include "platform/ModifierFlags.h"

#include <utility>

namespace {

constexpr quint32 evdevOffset = 8;

// virtual key code ↔ Linux evdev key code of the same physical key.
constexpr std::pair<quint16, quint16> table[] = {
    {0, 30},   {1, 31},   {2, 32},   {3, 33},   {4, 35},   {5, 34},   {6, 44},   {7, 45},   // a s d f h g z x
    {8, 46},   {9, 47},   {10, 86},  {11, 48},  {12, 16},  {13, 17},  {14, 18},  {15, 19},  // c v § b q w e r
    {16, 21},  {17, 20},  {18, 2},   {19, 3},   {20, 4},   {21, 5},   {22, 7},   {23, 6},   // y t 1 2 3 4 6 5
    {24, 13},  {25, 10},  {26, 8},   {27, 12},  {28, 9},   {29, 11},  {30, 27},  {31, 24},  // = 9 7 - 8 0 ] o
    {32, 22},  {33, 26},  {34, 23},  {35, 25},  {36, 28},  {37, 38},  {38, 36},  {39, 40},  // u [ i p ↩ l j '
    {40, 37},  {41, 39},  {42, 43},  {43, 51},  {44, 53},  {45, 49},  {46, 50},  {47, 52},  // k ; \ , / n m .
    {48, 15},  {49, 57},  {50, 41},  {51, 14},  {53, 1},                                    // ⇥ space ` ⌫ ⎋
    // The modifier keys, paired as Qt pairs them: Ctrl is ⌘ (54 right, 55 left), Super is ⌃ (59
    // left, 62 right), Alt is ⌥ (58, 61), then shift (56, 60) and caps lock (57).
    {54, 97},  {55, 29},  {56, 42},  {57, 58},  {58, 56},  {59, 125}, {60, 54},  {61, 100},
    {62, 126},
    {65, 83},  {67, 55},  {69, 78},  {71, 69},  {75, 98},  {76, 96},  {78, 74},  {81, 117}, // keypad
    {82, 82},  {83, 79},  {84, 80},  {85, 81},  {86, 75},  {87, 76},  {88, 77},  {89, 71},
    {91, 72},  {92, 73},
    {122, 59}, {120, 60}, {99, 61},  {118, 62}, {96, 63},  {97, 64},  {98, 65},  {100, 66}, // F1–F8
    {101, 67}, {109, 68}, {103, 87}, {111, 88},                                             // F9–F12
    {105, 183}, {107, 184}, {113, 185}, {106, 186}, {64, 187}, {79, 188}, {80, 189}, {90, 190}, // F13–F20
    {114, 110}, {115, 102}, {116, 104}, {117, 111}, {119, 107}, {121, 109},                 // insert/help, home…
    {123, 105}, {124, 106}, {125, 108}, {126, 103},                                         // arrows
};

} // namespace

namespace KeyCodes {

std::optional<quint16> virtualFromX11(quint32 x11KeyCode)
{
    if (x11KeyCode < evdevOffset)
        return std::nullopt;
    const quint32 evdev = x11KeyCode - evdevOffset;
    for (const auto &[virtualCode, evdevCode] : table) {
        if (evdevCode == evdev)
            return virtualCode;
    }
    return std::nullopt;
}

std::optional<quint32> x11FromVirtual(quint16 virtualKeyCode)
{
    for (const auto &[virtualCode, evdevCode] : table) {
        if (virtualCode == virtualKeyCode)
            return evdevCode + evdevOffset;
    }
    return std::nullopt;
}

quint64 modifierFlagsFromX11State(unsigned int state)
{
    quint64 flags = 0;
    if (state & 0x01)
        flags |= ModifierFlag::shift;
    if (state & 0x02)
        flags |= ModifierFlag::capsLock;
    if (state & 0x04) // Control: the key of applications' own shortcuts
        flags |= ModifierFlag::command;
    if (state & 0x08) // Mod1: Alt
        flags |= ModifierFlag::option;
    if (state & 0x40) // Mod4: Super
        flags |= ModifierFlag::control;
    if (state & (0x20 | 0x80))
        flags |= ModifierFlag::otherModifier;
    return flags;
}

} // namespace KeyCodes
