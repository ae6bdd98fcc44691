// The "Export Settings" screen: its check marks by the export word, the password rule,
// the archive handed to the mail program or saved where the person chooses, and pictures
// in the phone and tablet profiles.
#include "app/settings_screens/export_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/pgl/prompt.h"
#include "platform/forms/forms.h"
#include "platform/qt/run_loop.h"
#include "platform/secrets/memory_secret_store.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/user_defaults.h"
#include "session/config/features.h"
#include "session/exchange/envelope.h"
#include "session/exchange/export_model.h"
#include "support/desktop_schemes.h"
#include "support/picture_check.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/slow_mail.h"
#include "support/tempdir.h"
#include "support/test_mail.h"
#include "support/test_config.h"

namespace bv {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }
  void SetUp() override {
    setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
    setStandardUserDefaults(&defaults_);
    setBlockingPrompt(&prompt_);
    config_ = std::make_unique<test::TestConfig>();
    StringDict d = model().defaultDictionary();
    d.set("ConfigTitle", "Warehouse");
    ASSERT_TRUE(model().files().writeDictionary(d));
    model().loadTpxFiles();
  }
  void TearDown() override {
    config_.reset();
    setBlockingPrompt(nullptr);
    setStandardUserDefaults(nullptr);
  }
  // A screen whose mail program records the messages it is given.
  std::unique_ptr<MorExportViewController> screen() {
    auto s = std::make_unique<MorExportViewController>(model());
    s->mailPicker = [] { return true; };
    mail_.handOff = [this](const MailMessage& m, std::string*) {
      mails_.push_back(m);
      return true;
    };
    s->mailService = &mail_;
    s->leave = [this] { ++left_; };
    return s;
  }
  QString mark(MorExportViewController& s, const char* title) { return s.form()->row(title)->shownValue(); }
  MorConfigModel& model() { return config_->model; }

  test::TempDir docs_, saved_;
  MemoryUserDefaults defaults_;
  ScopedSecretStore secrets_{std::make_unique<MemorySecretStore>()};
  ScriptedPrompt prompt_;
  std::unique_ptr<test::TestConfig> config_;
  test::TestMail mail_;
  std::vector<MailMessage> mails_;
  int left_ = 0;
};

TEST_F(ExportScreen, MarksFollowTheExportWordAndTheTaps) {
  auto s = screen();
  s->setExportTypes(kMorExportTypesInitial);
  const std::vector<std::string> sections = {"", "Data to Export", "Export Options", "Import Options"};
  ASSERT_EQ(s->form()->sections().size(), sections.size());
  for (size_t i = 0; i < sections.size(); ++i) EXPECT_EQ(s->form()->sections()[i]->header().toStdString(), sections[i]);
  for (const char* ticked : {"Everything", "Configurations", "Macros", "Printer Definitions", "Passwords",
                             "Keyboard Definitions", "Codepages", "Application Settings", "Encrypt Export Data",
                             "Overwrite Existing Config"})
    EXPECT_FALSE(mark(*s, ticked).isEmpty()) << ticked;
  for (const char* unticked : {"Remove Existing Config", "Silent Import"}) EXPECT_TRUE(mark(*s, unticked).isEmpty());

  struct Step {
    const char* tap;
    uint32_t word;
  } steps[] = {
      {"Macros", 0x2400007d},               // unticking a type unticks "Everything" too
      {"Macros", 0x2400007f},               // types one by one never tick "Everything"
      {"Everything", 0x64ffffff},           // every type
      {"Macros", 0x24fffffd},
      {"Everything", 0x64ffffff},
      {"Everything", 0x24000000},           // unticking it unticks every type
      {"Silent Import", 0x2c000000},
      {"Encrypt Export Data", 0x28000000},
      {"Password", 0x28000000},             // a password field changes nothing
  };
  for (const Step& step : steps) {
    MorFormRow* row = s->form()->row(step.tap);
    ASSERT_NE(row, nullptr) << step.tap;
    s->didSelectCell(row);
    EXPECT_EQ(s->exportTypes(), step.word) << "after " << step.tap << std::hex << " 0x" << s->exportTypes();
  }
  EXPECT_FALSE(mark(*s, "Silent Import").isEmpty());
  EXPECT_TRUE(mark(*s, "Configurations").isEmpty());

  // Without the export feature: two sections, never encrypted.
  model().features().set(MOR_FEATURE_EXPORT_SETTINGS, false);
  auto plain = screen();
  plain->setExportTypes(kMorExportTypesInitial);
  EXPECT_EQ(plain->form()->sections().size(), 2u);
  plain->didSelectCell(plain->form()->row("Begin Export"));
  ASSERT_EQ(mails_.size(), 1u);
  const std::string bytes = readFile(mails_[0].attachments.at(0).path);
  EXPECT_EQ(bytes.substr(0, 2), "PK") << "a plain zip archive";
  // The one word said: where the archive went.
  ASSERT_EQ(prompt_.asked_.size(), 1u);
  EXPECT_EQ(prompt_.asked_[0].title, "Export Ready to Send");
}

// Encryption needs two equal, non-empty passwords; then the archive is mailed as the
// envelope, and it opens with that password.
TEST_F(ExportScreen, PasswordsRequiredUntilTheyMatch) {
  auto s = screen();
  s->setExportTypes(kMorExportTypesInitial);
  // Two fields with names of their own.
  std::vector<MorFormRow*> passwords;
  for (MorFormRow* r : s->form()->section("Export Options")->rows())
    if (r->title() == "Password" || r->title() == "Confirm Password") passwords.push_back(r);
  ASSERT_EQ(passwords.size(), 2u);
  EXPECT_EQ(passwords[1]->title(), "Confirm Password");
  const std::pair<const char*, const char*> refused[] = {{"", ""}, {"one", "two"}, {"one", ""}};
  for (const auto& [first, second] : refused) {
    passwords[0]->enter(first);
    passwords[1]->enter(second);
    s->didSelectCell(s->form()->row("Begin Export"));
    ASSERT_FALSE(prompt_.asked_.empty());
    EXPECT_EQ(prompt_.asked_.back().title, "Passwords Required");
    EXPECT_EQ(prompt_.asked_.back().message,
              "A password protecting the exported file is required, and both password fields need to match.");
    EXPECT_EQ(prompt_.asked_.back().cancelTitle, "OK") << "a notice: one button, nothing to cancel";
    EXPECT_TRUE(prompt_.asked_.back().okTitle.empty());
    EXPECT_TRUE(mails_.empty());
  }
  passwords[0]->enter("s3cret");
  passwords[1]->enter("s3cret");
  const size_t asked = prompt_.asked_.size();
  s->didSelectCell(s->form()->row("Begin Export"));
  ASSERT_EQ(prompt_.asked_.size(), asked + 1) << "only where the archive went is told";
  EXPECT_EQ(prompt_.asked_.back().title, "Export Ready to Send");
  ASSERT_EQ(mails_.size(), 1u);
  EXPECT_EQ(left_, 1);
  const MailMessage& m = mails_[0];
  EXPECT_EQ(m.subject, "Brisvale Export");
  EXPECT_EQ(m.body, "Configuration settings attached:\n\n");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].name, "BrisvaleConfig.bvconfig");
  EXPECT_EQ(m.attachments[0].mimeType, "application/zip");
  EXPECT_EQ(std::filesystem::status(m.attachments[0].path).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  EXPECT_TRUE(isEnvelope(readFile(m.attachments[0].path)));

  // It opens with that password in a fresh documents folder.
  test::TempDir other;
  setenv("BRISVALE_HOME", other.path().c_str(), 1);
  test::TestConfig fresh;
  MorExportModel wrong(fresh.model, m.attachments[0].path);
  EXPECT_FALSE(wrong.import());
  EXPECT_TRUE(wrong.requirePassword());
  MorExportModel right(fresh.model, m.attachments[0].path);
  right.setPassword("s3cret");
  EXPECT_TRUE(right.import());
  fresh.model.loadTpxFiles();
  EXPECT_NE(fresh.model.dictionaryWithTitle("Warehouse"), nullptr);
  setenv("BRISVALE_HOME", docs_.path().c_str(), 1);
}

// Without a mail program the archive is saved where the person chooses; a cancelled save
// dialog stores nothing and stays on the screen. The mail check tells when there is none.
TEST_F(ExportScreen, WithoutMailTheArchiveIsSaved) {
  auto s = screen();
  s->setExportTypes(kMorExportConfigurations);
  s->mailPicker = [] { return false; };
  std::vector<std::string> suggested;
  std::string answer;
  s->askSaveFileName = [&](const std::string& name) {
    suggested.push_back(name);
    return answer;
  };
  s->exportSettings();
  EXPECT_EQ(left_, 0);
  answer = saved_.file("chosen.bvconfig");
  s->exportSettings();
  EXPECT_EQ(suggested, (std::vector<std::string>{"BrisvaleConfig.bvconfig", "BrisvaleConfig.bvconfig"}));
  EXPECT_EQ(left_, 1);
  EXPECT_EQ(readFile(answer).substr(0, 2), "PK");
  EXPECT_TRUE(mails_.empty());

  const char* path = getenv("PATH");
  const std::string kept = path ? path : "";
  setenv("PATH", saved_.path().c_str(), 1);
  EXPECT_FALSE(mailPickerWithErrorMessage(true));
  setenv("PATH", kept.c_str(), 1);
  ASSERT_FALSE(prompt_.asked_.empty());
  EXPECT_EQ(prompt_.asked_.back().title, "Cannot Send Email");
  EXPECT_EQ(prompt_.asked_.back().message, "This device is not configured for sending email");
}

// The mail program may take its time (a desktop mail client may not return for long): a
// click on "Begin Export" leaves the window answering while it runs, and once it has ended
// the person is told whether the archive went out (and the screen left) or why not; the
// archive is kept either way. (A stand-in xdg-email on the PATH takes three seconds and
// records what it was handed.)
TEST_F(ExportScreen, TheWindowAnswersWhileTheMailProgramRuns) {
  struct Case {
    int exitCode;
    const char* told;
    int left;
  } const cases[] = {{0, "Export Ready to Send", 1}, {3, "Cannot Send Email", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    test::TempDir folder;
    test::SlowMailProgram program(folder.path(), 3, c.exitCode);
    prompt_.asked_.clear();
    left_ = 0;
    auto s = screen();
    s->mailService = &desktopMailService();
    s->setExportTypes(kMorExportConfigurations);
    s->show();

    test::EventLoopWatch watch;
    QTest::mouseClick(s->form()->row("Begin Export")->control(), Qt::LeftButton);
    EXPECT_LT(watch.longestSilenceMs(), test::kWindowAnswersWithinMs) << "the click returned only when the mail program had ended";
    ASSERT_TRUE(runEventsUntil([&] { return !prompt_.asked_.empty(); }, 15000)) << "the export is told";
    EXPECT_LT(watch.longestSilenceMs(), test::kWindowAnswersWithinMs) << "the window answered nothing for " << watch.longestSilenceMs() << " ms";
    EXPECT_GE(watch.elapsedMs(), 2500) << "told before the mail program ended";
    EXPECT_EQ(prompt_.asked_.back().title, c.told);
    EXPECT_EQ(left_, c.left);

    const std::string archive = s->lastMailedArchive();
    EXPECT_NE(program.runs().find("--attach " + archive), std::string::npos) << program.runs();
    EXPECT_EQ(readFile(archive).substr(0, 2), "PK") << "a copy is kept";
  }
  EXPECT_NE(prompt_.asked_.back().message.find("There is no mail program set up on this computer."), std::string::npos)
      << prompt_.asked_.back().message;
}

// A received configuration's title names the archive as a bare name: the archive is made
// in the exports folder under that name, nothing is written outside it (the export's
// work folder stays empty of it), the export succeeds, and the subject shows the title
// as a name is shown. Before, "../x" left a copy beside the work folder and "Site A/B"
// failed every export ("The archive could not be made").
TEST_F(ExportScreen, ATitleNamesTheArchiveOnlyInsideItsFolder) {
  const struct {
    const char* title;
    const char* archive;
    const char* subject;
  } cases[] = {
      {"../x", ".._xConfig.bvconfig", "../x Export"},
      {"../../tmp/y", ".._.._tmp_yConfig.bvconfig", "../../tmp/y Export"},
      {"Site A/B", "Site A_BConfig.bvconfig", "Site A/B Export"},
      {"Site\xE2\x80\xAE" "A\n", "Site_A_Config.bvconfig", "Site\\u202EA\\n Export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::TempDir work;
    const std::string workFolder = work.path() + "/inner";
    std::filesystem::create_directories(workFolder);
    // The export's work folder is made in TMPDIR: here a folder of its own, inside another.
    const test::ScopedEnv tmp("TMPDIR", workFolder);
    model().setAppTitle(c.title);
    auto s = screen();
    s->setExportTypes(kMorExportConfigurations);
    mails_.clear();
    s->didSelectCell(s->form()->row("Begin Export"));
    ASSERT_FALSE(prompt_.asked_.empty());
    EXPECT_EQ(prompt_.asked_.back().title, "Export Ready to Send") << prompt_.asked_.back().message;
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_EQ(mails_[0].subject, c.subject);
    ASSERT_EQ(mails_[0].attachments.size(), 1u);
    EXPECT_EQ(mails_[0].attachments[0].name, c.archive);
    EXPECT_EQ(mails_[0].attachments[0].path, docs_.path() + "/exports/" + c.archive);
    EXPECT_EQ(readFile(mails_[0].attachments[0].path).substr(0, 2), "PK");
    // Nothing outside the export's work folder (which is gone), nor beside the exports.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(work.path())) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{workFolder});
    std::filesystem::remove(mails_[0].attachments[0].path);

    // Saved where the person chooses: the name offered is the same bare name.
    s->mailPicker = [] { return false; };
    std::string suggested;
    s->askSaveFileName = [&](const std::string& name) {
      suggested = name;
      return saved_.file("chosen.bvconfig");
    };
    s->didSelectCell(s->form()->row("Begin Export"));
    EXPECT_EQ(suggested, c.archive);
    EXPECT_EQ(prompt_.asked_.back().title, "Export Saved");
  }
  model().setAppTitle(std::nullopt);
}

// Pictures in the phone and tablet profiles (BV_UPDATE_PICTURES=1 writes the references;
// a copy of each grab is kept under the build tree's test-pictures).
// On a light and a dark desktop scheme, every text read against its ground.
TEST_F(ExportScreen, PicturesMatchTheReference) {
  std::filesystem::create_directories(std::string(BV_PICTURES_DIR) + "/export");
  for (const test::DesktopScheme& scheme : test::kDesktopSchemes)
  for (bool phone : {false, true}) {
    test::ScopedDesktopScheme desktop(scheme);
    const std::string name = std::string(phone ? "phone" : "tablet") + "-export-settings" +
                             (std::string(scheme.name) == "dark" ? "-dark" : "");
    auto s = screen();
    s->setExportTypes(kMorExportTypesInitial);
    s->resize(phone ? QSize(375, 667) : QSize(703, 768));
    s->show();
    QImage grab = test::settledGrab(*s);
    grab.save(QString::fromStdString(std::string(BV_PICTURES_DIR) + "/export/" + name + ".png"));
    test::expectPicture(grab, name);
    for (const std::string& fault : test::unreadableTexts(s.get(), grab)) ADD_FAILURE() << name << " hard to read: " << fault;
  }
}

}  // namespace
}  // namespace bv
