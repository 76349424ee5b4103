#pragma once

// `Zarnok fonts OPTIONS`: publishes the user's font choice through the bundle's
// ZarnokQuickLookFonts (found beside the running executable), or publishes the
// empty set (--clear), or shows what is published now (--show). `argc`/`argv`
// are the arguments after "fonts".
//
//   --global|--editor|--code FAMILY[:WEIGHT]   repeatable, order kept
//   --file FONT.ttf|FONT.otf                   repeatable
//   --clear | --show | --help
//
// Returns the process exit status: 0 when published (or shown), with one
// sentence on standard output; 1 with one sentence on standard error when the
// choice is refused (the tool is then not run), the tool fails, or the published
// fonts cannot be read; 2 with the usage text on standard error for arguments
// that do not form a command, as ZarnokQuickLook does.
int runFontsCommand(int argc, char** argv);
