// Bitmap push buttons: each face is a resource bitmap stretched over the button's rectangle.
#include "bitmap_buttons.h"

#include "control_ids.h"

// Keeps one bitmap per button face in a shared table and paints owner-drawn buttons from it.
// LoadButtonFaces must fill the table before the first WM_DRAWITEM is handled. DrawBitmapButton
// then turns the control id into an up/down pair and stretches the face that the action and state
// call for. FreeButtonFaces ends the handles' life, so painting has to be over by then.
const char* const faceNames[kButtonFaceCount] = {"editdn", "editup", "copydn", "copyup", "pastedn",
                                                 "pasteup", "savedn", "saveup", "exitdn", "exitup",
                                                 "deldn", "delup", "cutdn", "cutup"};
HBITMAP faceBitmaps[kButtonFaceCount];

namespace {

// Indexes faceBitmaps, so the order must match faceNames: CopyUp is 3, and faceNames[3] is
// "copyup".
enum Face { EditDn, EditUp, CopyDn, CopyUp, PasteDn, PasteUp, SaveDn, SaveUp, ExitDn, ExitUp, DelDn, DelUp,
            CutDn, CutUp };

FacePair pair(Face up, Face down) { return {faceBitmaps[up], faceBitmaps[down]}; }

} // namespace

void LoadButtonFaces(HINSTANCE instance) {
    for (int i = 0; i < kButtonFaceCount; ++i)
        faceBitmaps[i] = LoadBitmap(instance, faceNames[i]);
}

void FreeButtonFaces() {
    for (HBITMAP& bitmap : faceBitmaps) {
        // DeleteObject refuses a bitmap still selected into a DC; StretchBitmapInto deletes its
        // memory DC before returning, so none is held here.
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
}

FacePair ButtonFaces(UINT id) {
    switch (id) {
    case kOkId: return pair(EditUp, EditDn);
    case kCancelId: return pair(ExitUp, ExitDn);
    case kCopyButtonId: return pair(CopyUp, CopyDn);
    case kSaveButtonId: return pair(SaveUp, SaveDn);
    case kPasteButtonId: return pair(PasteUp, PasteDn);
    case kCutButtonId: return pair(CutUp, CutDn);
    default: return pair(DelUp, DelDn); // kDeleteButtonId, and anything else
    }
}

void DrawBitmapButton(const DRAWITEMSTRUCT* drawItem) {
    if (drawItem->CtlType != ODT_BUTTON)
        return;
    FacePair faces = ButtonFaces(drawItem->CtlID);
    const RECT& r = drawItem->rcItem;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (drawItem->itemAction & ODA_DRAWENTIRE)
        StretchBitmapInto(drawItem->hDC, r.left, r.top, width, height, faces.up);
    // Tested separately from ODA_DRAWENTIRE: with both bits set, this face is painted last and
    // stays visible.
    if (drawItem->itemAction & ODA_SELECT)
        StretchBitmapInto(drawItem->hDC, r.left, r.top, width, height,
                          drawItem->itemState & ODS_SELECTED ? faces.down : faces.up);
}

void StretchBitmapInto(HDC dc, int x, int y, int width, int height, HBITMAP bitmap) {
    HDC memoryDC = CreateCompatibleDC(dc);
    SelectObject(memoryDC, bitmap);
    // With both DCs in one mapping mode, the size converted through dc also measures the source in
    // memoryDC.
    SetMapMode(memoryDC, GetMapMode(dc));
    BITMAP info{}; // stays empty for a face that failed to load, which then draws nothing
    GetObject(bitmap, sizeof info, &info);
    POINT size{info.bmWidth, info.bmHeight};
    DPtoLP(dc, &size, 1);
    StretchBlt(dc, x, y, width, height, memoryDC, 0, 0, size.x, size.y, SRCCOPY);
    DeleteDC(memoryDC);
}
