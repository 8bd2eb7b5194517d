#pragma once

#include <QString>

struct InkBenchOptions {
    QString path;
    int points = 500; // of the stroke replayed
    int rate = 250; // events a second, as a tablet sends them
    int strokes = 200; // on the page whose turn is measured
};

// A stroke replayed on the console's page at tablet rate: how long each
// point takes to reach the audience's screen, and how long the GUI thread
// is ever kept from its events. Then a page of many strokes turned to
// against an empty one. Prints its lines; 0 on success.
int inkBench(const InkBenchOptions& options);
