// The clipboard calls: CF_BITMAP is the desktop clipboard's picture. Who owns which bitmap when:
// one handed over belongs to the clipboard, one read from another program's picture lives until
// CloseClipboard. A drag or a drop takes the clipboard's place for the length of one Copy or Paste.
#include "dialog_input.h"
#include "picture_transfer.h"
#include "results.h"
#include "window_backend.h"

#include <algorithm>
#include <strings.h>
#include <vector>

namespace {

struct ClipboardState {
    bool open = false;
    HBITMAP handed = nullptr;     // the clipboard's own bitmap, while the desktop offers it
    HBITMAP read = nullptr;       // made from another program's picture, freed at CloseClipboard
    std::vector<HBITMAP> unfreed; // still selected into a DC when their time came
    HBITMAP dropped = nullptr;    // a Paste's picture, in the clipboard's place
    bool forDrag = false;         // a Copy hands its bitmap to the drag, not to the clipboard
    HBITMAP dragged = nullptr;    // what it handed
} clip;

user::PictureDrops pictureDrops;

void release(HBITMAP bitmap) {
    if (bitmap && !DeleteObject(bitmap))
        clip.unfreed.push_back(bitmap);
}

void releaseUnfreed() {
    std::erase_if(clip.unfreed, [](HBITMAP b) { return DeleteObject(b) == TRUE; });
}

} // namespace

BOOL OpenClipboard(HWND) {
    if (clip.open || (!clip.dropped && !clip.forDrag && !windowBackend().clipboardAvailable()))
        return FALSE;
    releaseUnfreed();
    clip.open = true;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!clip.open)
        return FALSE;
    if (clip.forDrag) {
        release(clip.dragged);
        clip.dragged = nullptr;
        return TRUE;
    }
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
    if (clip.forDrag) {
        release(clip.dragged);
        clip.dragged = bitmap;
        return bitmap;
    }
    // The bitmap lives as long as the desktop offers it: until this program replaces or empties
    // the clipboard, or another program takes it over.
    user::noteResult(user::Result::Copied);
    windowBackend().clipboardOffer(bitmap, [bitmap] {
        if (clip.handed == bitmap)
            clip.handed = nullptr;
        release(bitmap);
    });
    clip.handed = bitmap;
    return bitmap;
}

HBITMAP GetClipboardData(UINT format) {
    if (!clip.open || format != CF_BITMAP || clip.forDrag)
        return nullptr;
    HBITMAP picture = clip.dropped;
    if (!picture && clip.handed && windowBackend().clipboardOfferIsCurrent())
        picture = clip.handed;
    if (!picture) {
        if (!clip.read)
            clip.read = windowBackend().clipboardRead();
        picture = clip.read;
    }
    user::noteResult(picture ? user::Result::Pasted : user::Result::NoPicture);
    return picture;
}

BOOL CloseClipboard() {
    if (!clip.open)
        return FALSE;
    clip.open = false;
    release(clip.read);
    clip.read = nullptr;
    return TRUE;
}

namespace user {
namespace {

Window* controlOf(Window* dialog, int id) {
    for (const auto& control : dialog->controls)
        if (control->id == id)
            return control.get();
    return nullptr;
}

} // namespace

void acceptPictureDrops(const PictureDrops& where) { pictureDrops = where; }

bool takesPictures(const Window* dialog) {
    return dialog && dialog->isDialog && !dialog->ended && !pictureDrops.dialogTemplate.empty() &&
           strcasecmp(dialog->source.name.c_str(), pictureDrops.dialogTemplate.c_str()) == 0;
}

bool pasteDroppedPicture(Window* dialog, HBITMAP picture) {
    Window* paste = takesPictures(dialog) && !clip.open ? controlOf(dialog, pictureDrops.pasteButton) : nullptr;
    if (paste) {
        clip.dropped = picture;
        press(paste);
        clip.dropped = nullptr;
    }
    release(picture);
    return paste != nullptr;
}

bool isPictureSource(const Window* control) {
    return control && !control->isDialog && control->id == pictureDrops.source && takesPictures(control->dialog);
}

HBITMAP pictureForDrag(Window* control) {
    Window* copy = isPictureSource(control) && !clip.open ? controlOf(control->dialog, pictureDrops.copyButton) : nullptr;
    if (!copy)
        return nullptr;
    clip.forDrag = true;
    press(copy);
    clip.forDrag = false;
    HBITMAP made = clip.dragged;
    clip.dragged = nullptr;
    return made;
}

} // namespace user
