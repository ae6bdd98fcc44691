// An archive handed to the real program on a real X server (Xvfb), holding files whose
// places on this device the file system cannot look at: a configuration, while the folder
// of configurations grants the program no search permission, and a browser application's
// file whose name is too long for the file system where the application unpacks. The
// import tells each with its reason in "Import Finished", and the program goes on. Before,
// the look threw and the program aborted (exit 134) in the middle of the import.
#include <filesystem>
#include <fstream>

#include "app/shell/real_program.h"
#include "support/archives.h"
#include "support/tempdir.h"

namespace bv::test {
namespace {

class ImportPlacesRoad : public RealProgram {
 protected:
  std::string pictureFolder() const override { return "import-places"; }
  // Some name of the map holds the text (a summary's name is its whole text).
  bool waitForNameWith(const std::string& part) {
    return waitUntil([&] {
      for (const auto& [name, r] : readMap())
        if (name.find(part) != std::string::npos) return true;
      return false;
    });
  }
};

TEST_F(ImportPlacesRoad, FilesWhosePlaceCannotBeLookedAtAreToldAndTheProgramGoesOn) {
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (scripts/install-deps.sh installs them)";
  std::string out;
  if (runCommand({"setpriv", "--version"}, out) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
  programKeepsLibraryAllocations();
  const std::string documents = home + "/documents";
  fs::create_directories(documents + "/tpxfiles");
  // Its files can be listed, but not reached.
  fs::permissions(documents + "/tpxfiles", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // The application's folders nested until a file's name leaves the path past the longest
  // the file system takes (each folder can be made).
  std::string folders;
  while ((documents + "/demo/" + folders).size() < 3950) folders += std::string(200, 'd') + "/";
  const std::string apps = home + "/site.bvapp";
  writeArchive(apps, {{folders + std::string(200, 'n') + ".html", "<html></html>"}});
  const std::string archive =
      writeHandedIn(home + "/places.bvconfig", {{"Shop.tpx", "ConfigTitle=Shop\n"}, {"site.bvapp", readFile(apps)}});

  // As root the program would pass by every permission: it runs without the capabilities
  // that do, as any other user's program would.
  setenv("BRISVALE_HOME", documents.c_str(), 1);
  program = std::make_unique<PeerProcess>();
  ASSERT_TRUE(startMapped(*program, {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--inh-caps",
                                     "-dac_override,-dac_read_search", BV_BRISVALE_PROGRAM, archive}));
  ASSERT_TRUE(waitFor("Import_Finished")) << program->errors();
  EXPECT_TRUE(waitForNameWith("Shop.tpx:_this_device_cannot_look_for_a_file_of_that_name_(Permission_denied)"))
      << "the configuration is told with its reason";
  // The file's long name is told shortened.
  EXPECT_TRUE(waitForNameWith("ddd...:_this_device_cannot_look_for_a_file_of_that_name_(File_name_too_long)"))
      << "the application's file is told with its reason";
  EXPECT_TRUE(alertPicture("Import Finished", "01-import-finished"));
  click("OK");
  ASSERT_TRUE(gone("Import_Finished"));
  // The program goes on: it answers, and shows its window.
  snapshot("02-after-the-import");
  screenshotShowsTheWindow("02-after-the-import");
  EXPECT_EQ(program->errors().find("terminate called"), std::string::npos) << program->errors();
}

}  // namespace
}  // namespace bv::test
