// The seven owner-drawn command buttons of the browser: their fourteen face bitmaps, which face
// each button shows, and the painting in answer to WM_DRAWITEM.
#pragma once

#include "windows.h"

constexpr int kButtonFaceCount = 14;

// The face bitmaps in the order start-up loads and frees them: "editdn", "editup", "copydn", ...
extern const char* const faceNames[kButtonFaceCount];
extern HBITMAP faceBitmaps[kButtonFaceCount];

void LoadButtonFaces(HINSTANCE instance);
void FreeButtonFaces(); // DeleteObject each, in the order loaded

struct FacePair {
    HBITMAP up;
    HBITMAP down;
};

// The faces of the button with control id `id`; an id not in the table gets the Delete pair.
FacePair ButtonFaces(UINT id);

// Paints an owner-drawn button: its up face for a full repaint, then for a change of the pressed
// state the down face while it is pressed and the up face otherwise. Focus changes paint nothing.
void DrawBitmapButton(const DRAWITEMSTRUCT* drawItem);

// Draws the whole of `bitmap` scaled into the width x height rectangle at (x, y) of `dc`.
void StretchBitmapInto(HDC dc, int x, int y, int width, int height, HBITMAP bitmap);
