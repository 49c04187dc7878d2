// Where dos::remove sends a file: the desktop's trash, through a handler that the window system's
// backend installs at start-up (the DOS layer knows no desktop), or nowhere, deleting it.
#pragma once

namespace dos {

// Moves the host file at `hostPath` to the trash of its disk; false where it has none or the move
// failed, and the file is then deleted as without a handler. Null: every file is deleted.
using TrashHandler = bool (*)(const char* hostPath);
void setTrashHandler(TrashHandler handler);

} // namespace dos
