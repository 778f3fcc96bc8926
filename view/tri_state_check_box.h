// A three-state check box that advances clear -> set -> indeterminate -> clear on each click
// (QCheckBox's own order is clear -> indeterminate -> set).
#pragma once

#include "engine/file_properties.h"

#include <QCheckBox>

class TriStateCheckBox : public QCheckBox {
    Q_OBJECT
public:
    TriStateCheckBox(const QString& text, QWidget* parent = nullptr);

    TriState State() const;
    void SetState(TriState state);

protected:
    void nextCheckState() override;
};
