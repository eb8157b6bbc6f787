#pragma once
// Handing files, folders and addresses to the desktop: programs start directly, everything
// else goes to the desktop's opener (xdg-open). Never through a shell.
#include <string>

namespace vorn::platform {

// Starts a program directly (Params split at blanks into arguments; relative names are taken
// from folder), or hands a document, folder or address to the desktop's opener. False for
// an empty name or a missing file.
bool openFile(const std::string& fileName, const std::string& arguments, const std::string& folder);
// Asks the desktop to open an address or file; the result is ignored.
void openUrl(const std::string& address);
// True for an address with a scheme ("https://…", "steam://…"): letters, digits, "+", "." or
// "-" before "://".
bool isWebAddress(const std::string& text);
// True for an address of the web: "http://" or "https://" (any letter case) and then a host.
bool isHttpAddress(const std::string& text);
// Lets the program that this one is about to wake (a running copy asked to show its window) bring
// its window to the front: Windows gives that right only to the program the player is using.
// Nothing to do where the window system does not restrict it.
void allowOtherProgramsToComeToFront();

}  // namespace vorn::platform
