/*
 * Parses tipview's command line into Options: flags and view names in any order, exactly one
 * folder word, and the usage text in error for anything else or a missing folder.
 */
#include "options.h"

#include <cstring>

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  const char* usage = "usage: tipview FOLDER [icon|report|list|items] [--layout FILE] [--log FILE]";
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A trailing --layout or --log with no value falls through to the usage error.
    if (!strcmp(a, "--layout") && i + 1 < argc) {
      options->layoutFile = argv[++i];
    } else if (!strcmp(a, "--log") && i + 1 < argc) {
      options->logFile = argv[++i];
    } else if (!strcmp(a, "icon")) {
      options->view = View::Icon;
    } else if (!strcmp(a, "report")) {
      options->view = View::Report;
    } else if (!strcmp(a, "list")) {
      options->view = View::List;
    } else if (!strcmp(a, "items")) {
      options->view = View::Items;
    } else if (a[0] != '-' && options->folder.empty()) {
      options->folder = a;
    } else {
      *error = usage;
      return false;
    }
  }
  if (options->folder.empty()) {
    *error = usage;
    return false;
  }
  while (options->folder.size() > 3 && (options->folder.back() == '\\' || options->folder.back() == '/'))
    options->folder.pop_back();
  return true;
}
