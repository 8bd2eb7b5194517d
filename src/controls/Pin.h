#pragma once

#include <QMargins>

class QWidget;

// Keeps `view` covering `to` less the insets (distances inward on each
// side), now and whenever `to` changes size or place. `view` is
// usually a child of `to`; a sibling works too.
void pin(QWidget* view, QWidget* to, const QMarginsF& insets = {});
