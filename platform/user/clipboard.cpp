// The clipboard calls: CF_BITMAP is the desktop clipboard's picture. Who owns which bitmap when:
// one handed over belongs to the clipboard, one read from another program's picture lives until
// CloseClipboard.
#include "window_backend.h"

#include <algorithm>
#include <vector>

namespace {

struct ClipboardState {
    bool open = false;
    HBITMAP handed = nullptr;     // the clipboard's own bitmap, while the desktop offers it
    HBITMAP read = nullptr;       // made from another program's picture, freed at CloseClipboard
    std::vector<HBITMAP> unfreed; // still selected into a DC when their time came
} clip;

void release(HBITMAP bitmap) {
    if (bitmap && !DeleteObject(bitmap))
        clip.unfreed.push_back(bitmap);
}

void releaseUnfreed() {
    std::erase_if(clip.unfreed, [](HBITMAP b) { return DeleteObject(b) == TRUE; });
}

} // namespace

BOOL OpenClipboard(HWND) {
    if (clip.open || !windowBackend().clipboardAvailable())
        return FALSE;
    releaseUnfreed();
    clip.open = true;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!clip.open)
        return FALSE;
    windowBackend().clipboardClear(); // lets the clipboard's own bitmap go with its offer
    return TRUE;
}

HBITMAP SetClipboardData(UINT format, HBITMAP bitmap) {
    if (!bitmap)
        return nullptr;
    if (!clip.open || format != CF_BITMAP || !SurfaceOf(bitmap)) {
        release(bitmap); // handed over all the same: nobody else will free it
        return nullptr;
    }
    // The bitmap lives as long as the desktop offers it: until this program replaces or empties
    // the clipboard, or another program takes it over.
    windowBackend().clipboardOffer(bitmap, [bitmap] {
        if (clip.handed == bitmap)
            clip.handed = nullptr;
        release(bitmap);
    });
    clip.handed = bitmap;
    return bitmap;
}

HBITMAP GetClipboardData(UINT format) {
    if (!clip.open || format != CF_BITMAP)
        return nullptr;
    if (clip.handed && windowBackend().clipboardOfferIsCurrent())
        return clip.handed;
    if (!clip.read)
        clip.read = windowBackend().clipboardRead();
    return clip.read;
}

BOOL CloseClipboard() {
    if (!clip.open)
        return FALSE;
    clip.open = false;
    release(clip.read);
    clip.read = nullptr;
    return TRUE;
}
