#pragma once

#include <QString>

// Presents `path` on the displays of DISPLAY: its first page plays a video
// by itself. Counts the frames the audience's page shows while it plays
// (and those it never showed), then turns away from it `turns` times, each
// after going back and letting it play a moment; prints the summary line.
// `seconds`: of the clip played for the count, 0 for all of it.
int mediaBench(const QString& path, int turns, int fps, int seconds = 0);
