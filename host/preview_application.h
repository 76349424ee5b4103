#pragma once

// `Zarnok NOTE.md [MORE.md ...]`: the desktop previewer. Runs the application's
// main loop and returns the process exit status.
int runPreviewApplication(int argc, char** argv);
