/*
 * A QCheckBox switched to tristate whose clicks cycle in its own order. State and SetState
 * translate between Qt::CheckState and the engine's TriState.
 */
#include "view/tri_state_check_box.h"

TriStateCheckBox::TriStateCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setTristate(true);
}

TriState TriStateCheckBox::State() const {
    switch (checkState()) {
    case Qt::Checked:
        return TriState::On;
    case Qt::PartiallyChecked:
        return TriState::Mixed;
    // Unchecked, and any value outside the three, reads as Off.
    default:
        return TriState::Off;
    }
}

void TriStateCheckBox::SetState(TriState state) {
    setCheckState(state == TriState::On      ? Qt::Checked
                  : state == TriState::Mixed ? Qt::PartiallyChecked
                                             : Qt::Unchecked);
}

void TriStateCheckBox::nextCheckState() {
    switch (checkState()) {
    case Qt::Unchecked:
        setCheckState(Qt::Checked);
        break;
    case Qt::Checked:
        setCheckState(Qt::PartiallyChecked);
        break;
    // From partly checked, a click clears the box.
    default:
        setCheckState(Qt::Unchecked);
        break;
    }
}
