// Command line of tipview.
#pragma once
#include <string>

// Items: the folder in a stand-in for the items view of today's folder
// windows instead of a list view.
enum class View { Icon, Report, List, Items };

struct Options {
  std::string folder;
  View view = View::Report;
  std::string layoutFile;  // write the items' screen rectangles here once shown
  std::string logFile;     // append a line per tip request here
};

// FOLDER [icon|report|list|items] [--layout FILE] [--log FILE]
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
