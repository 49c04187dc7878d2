// What the browser hands the stand-in before it starts: the converter's rendition of library icons
// for the DOS layer, and where pictures are dragged and dropped (the browser's preview, its Paste
// and Copy).
#include "launch_options.h"
#include "control_ids.h"
#include "library_icons.h"
#include "picture_transfer.h"

void commandline::InstallProgramServices() {
    installLibraryRendition();
    user::acceptPictureDrops({"FSELINPUT", kPasteButtonId, kCopyButtonId, kPreviewId});
}
