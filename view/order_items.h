// The items of the Sort button's menu (135) for the orders beyond the classic ones: the
// "Sort by" sub-menu (name, date, size, random), natural numbers, leading words ignored and
// the locale's collation. Each stands for a key of section "Order" of the settings and takes
// effect at the next Sort. None works through short names, so none is greyed on exFAT.
#pragma once

class QAction;
class QActionGroup;
class QMenu;

// A checkable item carrying its command (in the radio group, when given).
QAction* AddOptionItem(QMenu* menu, int command, const char* text, QActionGroup* radio = nullptr);
// Appends the items, after a separator.
void AddOrderItems(QMenu* menu);
// Sets the check mark (and text) of one of the items from the settings; false for any other.
bool UpdateOrderItem(QAction* action, int command);
// Applies one of the items' commands; false for any other.
bool ApplyOrderCommand(int command);
