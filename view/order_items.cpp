/*
 * Adds, marks and applies the extra sort-order items of the Sort menu, all backed by
 * ExtraSortSettings. AddOrderItems builds the items with AddOptionItem, each carrying its command
 * in "commandId". UpdateOrderItem reads the current settings for one item's mark.
 * ApplyOrderCommand copies the settings, changes one field and stores the copy. Both return false
 * for a command outside the set, so the caller can handle it.
 */
#include "view/order_items.h"

#include "app/sort_settings.h"
#include "engine/keyed_order.h"
#include "resources/option_commands.h"

#include <QActionGroup>
#include <QMenu>

namespace {

// The sort keys in the order of their commands, ID_SORT_BY_NAME first.
constexpr SortKey kKeys[] = {SortKey::Name, SortKey::Date, SortKey::Size, SortKey::Random};

bool IsKeyCommand(int command) {
    // Relies on the four key commands being consecutive, so command minus ID_SORT_BY_NAME indexes
    // kKeys: ID_SORT_BY_NAME + 2 gives kKeys[2], SortKey::Size.
    return command >= ID_SORT_BY_NAME && command <= ID_SORT_BY_RANDOM;
}

// "&Ignore leading words (The, A, An)", with the words of the settings.
QString LeadingWordsText() {
    const std::string words = JoinWordList(GetExtraSortSettings().leadingWords);
    QString text = QString::fromUtf8(OptionText::kIgnoreLeadingWords);
    // With no words configured, the text has no bracket.
    if (!words.empty()) {
        // A word holding '&' must not make a mnemonic.
        text += " (" + QString::fromStdString(words).replace('&', "&&") + ")";
    }
    return text;
}

} // namespace

QAction* AddOptionItem(QMenu* menu, int command, const char* text, QActionGroup* radio) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setProperty("commandId", command);
    action->setCheckable(true);
    // Without a group the item toggles on its own, as a check box.
    if (radio) {
        radio->addAction(action);
    }
    return action;
}

void AddOrderItems(QMenu* menu) {
    using namespace OptionText;
    menu->addSeparator();
    QMenu* by = menu->addMenu(QString::fromUtf8(kSortBy));
    auto* key = new QActionGroup(by);
    AddOptionItem(by, ID_SORT_BY_NAME, kByName, key);
    AddOptionItem(by, ID_SORT_BY_DATE, kByDate, key);
    AddOptionItem(by, ID_SORT_BY_SIZE, kBySize, key);
    AddOptionItem(by, ID_SORT_BY_RANDOM, kByRandom, key);
    AddOptionItem(menu, ID_ORDER_NATURAL, kNaturalNumbers);
    AddOptionItem(menu, ID_ORDER_IGNORE_LEADING_WORDS, kIgnoreLeadingWords);
    AddOptionItem(menu, ID_ORDER_LOCALE_COLLATION, kAccentAware);
}

bool UpdateOrderItem(QAction* action, int command) {
    const ExtraSortSettings& now = GetExtraSortSettings();
    if (IsKeyCommand(command)) {
        action->setChecked(now.sortKey == kKeys[command - ID_SORT_BY_NAME]);
        return true;
    }
    switch (command) {
    case ID_ORDER_NATURAL:
        action->setChecked(now.natural);
        return true;
    case ID_ORDER_IGNORE_LEADING_WORDS:
        action->setChecked(now.ignoreLeadingWords);
        // The text is refreshed together with the mark, so changed leading words show the next
        // time the menu opens.
        action->setText(LeadingWordsText());
        return true;
    case ID_ORDER_LOCALE_COLLATION:
        action->setChecked(now.collation == NameCollation::Locale);
        return true;
    default:
        return false;
    }
}

bool ApplyOrderCommand(int command) {
    ExtraSortSettings changed = GetExtraSortSettings();
    if (IsKeyCommand(command)) {
        changed.sortKey = kKeys[command - ID_SORT_BY_NAME];
    } else if (command == ID_ORDER_NATURAL) {
        changed.natural = !changed.natural;
    } else if (command == ID_ORDER_IGNORE_LEADING_WORDS) {
        changed.ignoreLeadingWords = !changed.ignoreLeadingWords;
    } else if (command == ID_ORDER_LOCALE_COLLATION) {
        // Collation flips between Locale and Plain; any other value becomes Locale.
        changed.collation = changed.collation == NameCollation::Locale ? NameCollation::Plain
                                                                       : NameCollation::Locale;
    } else {
        return false;
    }
    SetExtraSortSettings(changed);
    return true;
}
