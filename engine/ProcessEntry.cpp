/*
 * Maps the command line to one run mode and holds the texts for help and usage errors. chooseMode
 * works in two stages: it searches the whole argument list for the two flags that take arguments
 * of their own, and only when neither is there does it read the arguments strictly in order.
 * Nothing here prints or exits; the caller acts on the returned mode and texts. For a usage error
 * the one entry in `args` is what usageErrorText expects.
 */
#include "engine/ProcessEntry.h"

#include <algorithm>

namespace qvn {

ModeChoice chooseMode(const std::vector<std::string>& argv) {
  // `it` must point at an argument, not at the end, which the conditions below ensure. A flag in
  // last place gives an empty list.
  auto after = [&](std::vector<std::string>::const_iterator it) {
    return std::vector<std::string>(it + 1, argv.end());
  };
  // Every argument is looked at, the program path included, as the system delivers them.
  auto first = argv.begin();
  // Searched before "--snapshot", so it wins even when it comes later: "--snapshot a.png
  // --selftest q" is a self-test with the argument "q". Whatever stands in front of the flag is
  // dropped without being checked.
  if (auto it = std::find(first, argv.end(), "--selftest"); it != argv.end())
    return {RunMode::selfTest, after(it)};
  if (auto it = std::find(first, argv.end(), "--snapshot"); it != argv.end())
    return {RunMode::snapshot, after(it)};
  // Starts at 1 to pass over the program path. An empty `argv` skips the loop and gives the normal
  // mode.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Passed over without leaving a trace in the result: the normal mode looks the same with and
    // without it, so a caller that needs to know must look at `argv` itself.
    if (a == "--background") continue;
    // The first argument that decides ends the reading: "--help junk" shows the help, while "junk
    // --help" is a usage error about "junk".
    if (a == "--help" || a == "-h") return {RunMode::help, {}};
    if (a == "--version") return {RunMode::version, {}};
    return {RunMode::usageError, {a}};
  }
  return {RunMode::normal, {}};
}

// The flags named here and in helpText are plain text, not derived from the comparisons in
// chooseMode, so a new or renamed flag has to be changed in each place.
std::string usageText() {
  return "Usage: quarvelin [--background]\n"
         "       quarvelin --selftest QUERY FOLDER... [--chip KIND|logos|APP] [--scope SCOPE]\n"
         "                 [--visit PATH]... [--sort modified|created|added|name]\n"
         "       quarvelin --snapshot OUT.png [QUERY] [/FOLDER...] [--chip KIND|logos|APP] [--select N]\n"
         "                 [--visit FOLDER]... [--scope SCOPE] [--dark] [--ar|--en]\n"
         "       quarvelin --help | --version\n";
}

std::string helpText() {
  // The literals after the plus sign are joined into one at compile time, so a line without its
  // own "\n" would run into the next.
  return usageText() +
         "\n"
         "Quarvelin finds files and folders by name as you type. It indexes the names, sizes and dates\n"
         "(never the contents) of your home folder, your applications, and the drives and network shares\n"
         "you mount, and opens a search panel from a global key.\n"
         "\n"
         "Modes:\n"
         "  (no option)    Start Quarvelin in the system tray and show its panel. When it already runs,\n"
         "                 show the panel of the running one instead.\n"
         "  --background   Start without showing the panel (opening at login starts it so).\n"
         "  --selftest     Index the FOLDERs, then print the parsed QUERY and the ranked result sections.\n"
         "                 Needs no display. SCOPE: computer, servers, shared, cloud:NAME, onedrive:PATH,\n"
         "                 drive:PATH.\n"
         "  --snapshot     Render the panel off screen into the PNG file OUT.png, searching the FOLDERs\n"
         "                 for QUERY, and print \"wrote OUT; rows R; total T\". Needs no display.\n"
         "  -h, --help     Print this help and exit.\n"
         "  --version      Print the name and version and exit.\n"
         "\n"
         "Keys:\n"
         "  Shift+Ctrl+Space   Open or close the panel from any program (the settings offer other keys;\n"
         "                     on Wayland the desktop must offer global shortcuts, else bind the command\n"
         "                     quarvelin to a key in the desktop's keyboard settings).\n"
         "  Ctrl+F             Over the file manager: open the panel (X11; an option of the settings).\n"
         "  In the panel: type to search; Up and Down choose; Return opens; Ctrl+Return shows the item in\n"
         "  the file manager; Ctrl+Y previews; Ctrl+Shift+C copies the path; Ctrl+P pins the folder; Tab\n"
         "  picks a kind; Ctrl+1 to Ctrl+9 pick where to search; Ctrl+, opens the settings; Escape clears\n"
         "  the text, then hides the panel.\n"
         "\n"
         "Files:\n"
         "  $XDG_CONFIG_HOME/Quarvelin/defaults.json    the settings (default ~/.config)\n"
         "  $XDG_DATA_HOME/Quarvelin/Index/*.qvnindex   the index (default ~/.local/share; the\n"
         "                                              environment variable QVN_SUPPORT names\n"
         "                                              another folder for the index and history)\n"
         "  $XDG_DATA_HOME/Quarvelin/folders.json       the folder history\n"
         "  $XDG_CONFIG_HOME/autostart/org.quarvelin.Quarvelin.desktop\n"
         "                                              opening at login\n";
}

std::string usageErrorText(const std::string& arg) {
  // A lone "-" counts as an option, and an empty argument is reported as unexpected with nothing
  // between the quotes. Both lines end in a newline so that the usage text can follow directly.
  if (arg.starts_with("-")) return "quarvelin: unknown option '" + arg + "'\n";
  return "quarvelin: unexpected argument '" + arg + "'\n";
}

}  // namespace qvn
