#pragma once

#include "InkStroke.h"

#include <QRectF>
#include <QTransform>

#include <vector>

class QPainter;

// Draws strokes as vectors, through a page-to-view transform: sharp at any
// size. Only what reaches `dirty` (in the page's points) is drawn, so a new
// segment costs a segment whatever the length of its stroke.
namespace InkPainter {

void paint(QPainter& painter, const QTransform& toView, const std::vector<InkStroke>& strokes, const QRectF& dirty);
void paint(QPainter& painter, const QTransform& toView, const InkStroke& stroke, const QRectF& dirty);

} // namespace InkPainter
