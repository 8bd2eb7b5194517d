#pragma once

#include "ColorView.h"

class QLineEdit;

// A borderless single-line text field inside a rounded, outlined box: the
// go-to panel's page number entry.
class BoxedField final : public ColorView {
    Q_OBJECT
public:
    explicit BoxedField(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QSize sizeHint() const override;

private:
    QLineEdit* field_ = nullptr;
};
