#pragma once

#include <functional>

namespace Module1 {

// Puts catalogue entry clickedpic on the viewer (Window2::instance()),
// shrunk to the main screen's device pixels and centred on it. The window
// never waits for it: the picture on show changes when the new one is
// ready, decoded in a decoder helper (PictureLoader) unless it was decoded
// ahead; steps made meanwhile leave it unshown. An empty path closes the
// viewer without a word. A file that cannot be decoded shows the alert
// "This file doesn't exist anymore" (if the user is still on it) and leaves
// the canvas as it was; clickedpic is not restored. Interface thread only.
void changepicture();

// Replaces the modal alert, so tests need not answer it; an empty function
// brings the modal alert back.
void setMissingFileAlert(std::function<void()> alert);

} // namespace Module1
