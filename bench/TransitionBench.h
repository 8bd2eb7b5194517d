#pragma once

#include <QString>

// Presents `path` on the displays of DISPLAY and turns from page to page,
// `turns` times (or to the last page), letting each page's transition play
// out; prints each style's frames and paint times, then the summary line.
int transitionBench(const QString& path, int turns);
