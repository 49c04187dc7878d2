// For tests only. The screen that a capture freezes when the platform has none to grab (the
// offscreen tests), with the program's visible windows drawn over it where they are. A null
// image ends it.
#pragma once

#include <QImage>

struct CursorResource;

void setScreenImageForTests(const QImage& screen);

// Counts the beeps into `*counter` (the offscreen platform has no bell to hear); null stops it.
void countBeepsForTests(int* counter);

// The cursor that the capture windows draw (null when none), and whether they draw it into what
// they show: tests of the band leave it out of their pictures, tests of the cursor keep it in.
const CursorResource* captureCursorForTests();
void drawCaptureCursorForTests(bool drawn);
