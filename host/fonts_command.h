#pragma once

// `Zarnok fonts [options]`: publishes the user's font choices through the bundle's
// ZarnokQuickLookFonts. `argc`/`argv` are the arguments after "fonts". Returns
// the process exit status: 0 when published (or shown), 1 with one sentence on
// standard error otherwise.
int runFontsCommand(int argc, char** argv);
