#pragma once

#include <filesystem>

namespace crvn::paths {

// The user's folders, read fresh from the environment on every call. An XDG
// variable that is unset, empty or relative is ignored, as the XDG base
// directory rules say.

// $HOME, else the password database's entry, else "/".
std::filesystem::path homeDirectory();
// The user "Library" (logs and small stored state go in "<library>/CorvaneTV"):
// $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path libraryDirectory();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();
// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cachesDirectory();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configDirectory();
// XDG_DOCUMENTS_DIR from "<config>/user-dirs.dirs", else ~/Documents.
std::filesystem::path documentsDirectory();
// XDG_VIDEOS_DIR from "<config>/user-dirs.dirs", else ~/Videos.
std::filesystem::path videosDirectory();

// Creates the folder and its parents; true when it exists as a folder after.
bool createDirectories(const std::filesystem::path& path);

}  // namespace crvn::paths
