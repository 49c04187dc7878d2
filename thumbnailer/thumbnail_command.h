// glyphwell-thumbnailer's work: `INPUT OUTPUT [SIZE]` (or `-s SIZE INPUT OUTPUT`) to a PNG file.
#pragma once

// 0 when OUTPUT holds the thumbnail; 1 when INPUT holds no icon or OUTPUT cannot be written (and
// then no OUTPUT is left); 2 for a command line it does not take.
int runThumbnailer(int argc, char** argv);
