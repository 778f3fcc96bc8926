// What the dialogs of the disk and update tools take from the program's look, as plain
// parameters: the dialogs build their buttons and icons from it and never reach up into the
// look themselves (look/dialog_look_of.h fills one).
#pragma once

#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QString>

#include <functional>

struct DialogLook {
    // Makes one of the program's push buttons; empty: a plain QPushButton.
    std::function<QPushButton*(const QString& text, QWidget* parent)> makeButton;
    QIcon smallIcon;          // every dialog's window icon
    QList<QIcon> driveImages; // the node images of the disk tree, in the order of DriveImage

    QPushButton* Button(const QString& text, QWidget* parent) const {
        return makeButton ? makeButton(text, parent) : new QPushButton(text, parent);
    }
};
