/*
 * Checks how the user's folders and the program's resource folder are chosen. The environment is
 * passed in as a map, so a test can describe any user without touching the real variables. For
 * documents and videos the order is an absolute environment variable, then the user-dirs.dirs
 * file, then a default under HOME. Tests that need files build them in a temporary folder.
 */
#include "platform/foundation/StandardFolders.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

using foundation_test::TempFolder;
namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  // An output stream doesn't create missing folders, so the parents must exist before the file is
  // opened.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // text is on disk before the code under test reads it.
  std::ofstream(path) << text;
}

TEST(StandardFolders, DefaultsUnderHome) {
  const platform::Environment env = {{"HOME", "/home/ada"}};
  EXPECT_EQ(platform::homeFolder(env), fs::path("/home/ada"));
  EXPECT_EQ(platform::documentsFolder(env), fs::path("/home/ada/Documents"));
  EXPECT_EQ(platform::videosFolder(env), fs::path("/home/ada/Videos"));
  EXPECT_EQ(platform::applicationDataFolder(env), fs::path("/home/ada/.local/share"));
  EXPECT_EQ(platform::temporaryFolder(env), fs::path("/tmp"));
}

TEST(StandardFolders, EnvironmentOverridesMustBeAbsolute) {
  const platform::Environment env = {{"HOME", "/home/ada"},
                                     {"XDG_DATA_HOME", "/data/ada"},
                                     {"XDG_DOCUMENTS_DIR", "/srv/docs"},
                                     {"XDG_VIDEOS_DIR", "relative/videos"},
                                     {"TMPDIR", "/scratch"}};
  EXPECT_EQ(platform::applicationDataFolder(env), fs::path("/data/ada"));
  EXPECT_EQ(platform::documentsFolder(env), fs::path("/srv/docs"));
  // The relative value is ignored and the default under HOME is used, not the relative path joined
  // to HOME.
  EXPECT_EQ(platform::videosFolder(env), fs::path("/home/ada/Videos"));
  EXPECT_EQ(platform::temporaryFolder(env), fs::path("/scratch"));

  const platform::Environment relative = {
      {"HOME", "/home/ada"}, {"XDG_DATA_HOME", "data"}, {"TMPDIR", "tmp"}};
  EXPECT_EQ(platform::applicationDataFolder(relative), fs::path("/home/ada/.local/share"));
  EXPECT_EQ(platform::temporaryFolder(relative), fs::path("/tmp"));
}

TEST(StandardFolders, UserDirsFileIsReadFromTheConfigFolder) {
  TempFolder home;
  // Each entry covers one form: a path below $HOME, an absolute path, $HOME alone, a relative path
  // that must be refused, and escaped quotes that must come out as plain ones.
  writeText(home / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
            "XDG_VIDEOS_DIR=\"/media/films\"\n"
            "XDG_MUSIC_DIR=\"$HOME\"\n"
            "XDG_PICTURES_DIR=\"not absolute\"\n"
            "XDG_TEMPLATES_DIR=\"$HOME/with \\\"quote\\\"\"\n");
  const platform::Environment env = {{"HOME", home.path().string()}};
  EXPECT_EQ(platform::documentsFolder(env), home.path() / "Dokumente");
  EXPECT_EQ(platform::videosFolder(env), fs::path("/media/films"));
  EXPECT_EQ(platform::xdgUserDirectory(env, "XDG_MUSIC_DIR"), home.path());
  EXPECT_FALSE(platform::xdgUserDirectory(env, "XDG_PICTURES_DIR").has_value());
  EXPECT_EQ(platform::xdgUserDirectory(env, "XDG_TEMPLATES_DIR"), home.path() / "with \"quote\"");
  // xdgUserDirectory gives no value for an entry that is absent; the default names come from
  // functions such as documentsFolder.
  EXPECT_FALSE(platform::xdgUserDirectory(env, "XDG_DESKTOP_DIR").has_value());

  // The environment variable wins over the file; XDG_CONFIG_HOME moves the file.
  platform::Environment overridden = env;
  overridden["XDG_DOCUMENTS_DIR"] = "/override";
  EXPECT_EQ(platform::documentsFolder(overridden), fs::path("/override"));

  writeText(home / "elsewhere/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs2\"\n");
  platform::Environment moved = env;
  // The first file is still in .config and still says Dokumente, so getting Docs2 proves that the
  // variable replaces that folder.
  moved["XDG_CONFIG_HOME"] = (home / "elsewhere").string();
  EXPECT_EQ(platform::documentsFolder(moved), home.path() / "Docs2");
}

TEST(StandardFolders, ResourcesRootRule) {
  TempFolder tree;
  // The executable itself is never created, only its folder, so the rule must work from the path
  // alone.
  const fs::path exe = tree / "prefix/bin/gloamhold";
  fs::create_directories(exe.parent_path());
  const platform::Environment none;

  // Nothing exists: the folder beside the executable, so callers have a definite path to report.
  EXPECT_EQ(platform::resourcesRoot(none, exe), tree / "prefix/bin/resources");

  // The candidates are created from the lowest rank up. The shared folder wins while it is alone,
  // and the one beside the executable takes over as soon as it exists.
  fs::create_directories(tree / "prefix/share/gloamhold/resources");
  EXPECT_EQ(platform::resourcesRoot(none, exe), tree / "prefix/share/gloamhold/resources");

  fs::create_directories(tree / "prefix/bin/resources");
  EXPECT_EQ(platform::resourcesRoot(none, exe), tree / "prefix/bin/resources");

  const platform::Environment overridden = {{"GLOAMHOLD_RESOURCES", "/opt/vault-resources"}};
  // The variable's path is returned although the test never creates that folder, and it wins over
  // both existing candidates.
  EXPECT_EQ(platform::resourcesRoot(overridden, exe), fs::path("/opt/vault-resources"));
  const platform::Environment empty = {{"GLOAMHOLD_RESOURCES", ""}};
  // An empty variable counts as not set, so the search goes on as before.
  EXPECT_EQ(platform::resourcesRoot(empty, exe), tree / "prefix/bin/resources");
}

}  // namespace
