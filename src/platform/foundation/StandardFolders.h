#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/Process.h"

// The user's standard folders, mapped to their XDG counterparts. Nothing here creates a folder;
// callers create what they write into. Each function has a form taking the environment, for tests,
// and one reading the running process's environment. A folder derived from the home folder is
// nullopt when the home folder is unknown (no HOME and no password entry).
namespace platform {

// HOME when it is an absolute path, else the password database's entry for the user.
std::optional<std::filesystem::path> homeFolder(const Environment& environment);
std::optional<std::filesystem::path> homeFolder();

// The Mac's Documents folder: the XDG documents directory, that is XDG_DOCUMENTS_DIR from the
// environment, else its entry in $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else
// ~/Documents.
std::optional<std::filesystem::path> documentsFolder(const Environment& environment);
std::optional<std::filesystem::path> documentsFolder();

// The Mac's Movies folder: the XDG videos directory (XDG_VIDEOS_DIR, user-dirs.dirs, ~/Videos).
std::optional<std::filesystem::path> videosFolder(const Environment& environment);
std::optional<std::filesystem::path> videosFolder();

// The Mac's Application Support folder: XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> applicationDataFolder(const Environment& environment);
std::optional<std::filesystem::path> applicationDataFolder();

// The temporary folder: TMPDIR when absolute, else /tmp.
std::filesystem::path temporaryFolder(const Environment& environment);
std::filesystem::path temporaryFolder();

// One XDG user directory by its key ("XDG_DOCUMENTS_DIR", "XDG_VIDEOS_DIR", ...): the environment
// variable of that name, else the entry in user-dirs.dirs; nullopt when neither names an absolute
// folder. The file's "$HOME/..." values are expanded.
std::optional<std::filesystem::path> xdgUserDirectory(const Environment& environment, std::string_view key);

// The game's resources root (it holds the mesh vault and asset packs), found in this order:
//   1. GLOAMHOLD_RESOURCES, when set and not empty (used as given, whether or not it exists);
//   2. <folder of the executable>/resources, when it is a folder (a build tree or a portable copy);
//   3. <folder of the executable>/../share/gloamhold/resources, when it is a folder (an install
//      under a prefix: bin/gloamhold beside share/gloamhold);
//   4. otherwise <folder of the executable>/resources, so that callers report a definite path.
std::filesystem::path resourcesRoot(const Environment& environment, const std::filesystem::path& executable);
std::filesystem::path resourcesRoot();

}  // namespace platform
