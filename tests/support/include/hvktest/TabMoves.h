// The four keys that move the keyboard's focus between a window's controls: Tab and Ctrl+Tab
// forwards, Shift+Tab and Ctrl+Shift+Tab backwards. Tests that check a control lets the focus
// go take each of them in turn.
#pragma once

#include <Qt>

#include <array>

namespace hvktest {

struct TabMove {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool forward;
};

inline const std::array<TabMove, 4>& TabMoves()
{
    static const std::array<TabMove, 4> moves = {{
        {"Tab", Qt::Key_Tab, Qt::NoModifier, true},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, true},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
    }};
    return moves;
}

}  // namespace hvktest
