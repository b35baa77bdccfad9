#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono;

namespace {
Date dateOf(int64_t secondsSinceEpoch) { return Date{system_clock::time_point(seconds(secondsSinceEpoch))}; }

// Points the program's resource folder at a test folder for the object's life.
class ResourceDir {
 public:
  ResourceDir() { setenv("CRVN_RESOURCE_DIR", dir_.path().c_str(), 1); }
  ~ResourceDir() { unsetenv("CRVN_RESOURCE_DIR"); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }

 private:
  test::TempDir dir_;
};

// Records what the host was offered.
class RecordingSink : public CRVNHostAlertSink {
 public:
  RecordingSink(std::optional<bool> showAnswer, bool answersAlert) : showAnswer_(showAnswer), answersAlert_(answersAlert) {}
  std::optional<bool> showSDKAlertForType(int32_t type) override {
    shownTypes.push_back(type);
    return showAnswer_;
  }
  bool alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                    const CRVNAlertSubject& subject) override {
    if (!answersAlert_) return false;
    alerts.push_back(title + "|" + message + "|" + std::to_string(type) + "|" +
                     std::to_string(static_cast<int>(subject.kind)) + " " + subject.deviceUUID);
    return true;
  }
  std::vector<int32_t> shownTypes;
  std::vector<std::string> alerts;

 private:
  std::optional<bool> showAnswer_;
  bool answersAlert_;
};
}  // namespace

TEST(CRVNCommonTest, EnvironmentSwitchIsOnOnlyForOneOrUpperCaseYes) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"YES", true}, {"yes", false}, {"true", false}, {"0", false}, {"", false}, {"YES ", false}};
  for (const auto& c : cases) {
    setenv("CRVNShowAllDevices", c.value, 1);
    EXPECT_EQ(CRVNCommon::EnvironmentVariableEnabled("CRVNShowAllDevices"), c.on) << '"' << c.value << '"';
  }
  unsetenv("CRVNShowAllDevices");
  EXPECT_FALSE(CRVNCommon::EnvironmentVariableEnabled("CRVNShowAllDevices"));
  EXPECT_FALSE(CRVNCommon::EnvironmentVariableEnabled(nullptr));
}

TEST(CRVNCommonTest, MimeTypeComesFromTheFirstMatchingSuffixIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"photo.jpg", "image/jpeg"},
      {"/a/b/Image.PNG", "image/png"},
      {"song.mp3", "audio/mpeg"},
      {"song.m4a", "audio/mp4a-latm"},
      {"clip.m4v", "video/mp4"},
      {"MOVIE.MP4", "video/mp4"},
      {"clip.mov", "video/quicktime"},
      {"clip.avi", "video/avi"},
      {"clip.mkv", "video/x-matroska"},
      {"clip.wmv", "video/x-ms-wmv"},
      {"clip.mpeg", "application/octet-stream"},
      {"photo.jpeg", "application/octet-stream"},
      {"mp4", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"movie.mp4?x=1", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(CRVNCommon::GetMIMETypeForFileAtPath(path), type) << path;
}

TEST(CRVNCommonTest, HttpDateIsEnglishGmtWhateverTheProcessLocale) {
  const std::pair<int64_t, const char*> cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
  };
  // A German locale, made for the test, must not change the text.
  test::TempDir locales;
  bool german = test::runCommand({"localedef", "-i", "de_DE", "-f", "UTF-8",
                                  (locales.path() / "de_DE.UTF-8").string()}) >= 0;
  setenv("LOCPATH", locales.path().c_str(), 1);
  german = german && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (german) {
    char weekday[16];
    std::tm sunday{};
    sunday.tm_wday = 0;
    std::strftime(weekday, sizeof weekday, "%a", &sunday);
    EXPECT_STREQ(weekday, "So");
  }
  for (const auto& [seconds, text] : cases) EXPECT_EQ(CRVNCommon::dateAsString(dateOf(seconds)), text) << seconds;
  // Fractions of a second are cut, not rounded.
  Date almost{system_clock::time_point(milliseconds(784111777999))};
  EXPECT_EQ(CRVNCommon::dateAsString(almost), "Sun, 06 Nov 1994 08:49:37 GMT");
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  if (!german) GTEST_SKIP() << "no German locale could be made; checked in the C locale only";
}

TEST(CRVNCommonTest, FormattedTimeIntervals) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},        {59.9, "0:59"},       {-75, "-1:15"},        {60, "1:00"},
      {3599, "59:59"},    {3600, "1:00:00"},    {86399, "23:59:59"},   {86400, "1d 0:00:00"},
      {90061, "1d 1:01:01"}, {-90061, "-1d 1:01:01"}, {-0.5, "0:00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(CRVNCommon::GetFormattedTimeInterval(value), text) << value;
  EXPECT_EQ(CRVNCommon::GetFormattedTimeInterval(std::nan("")), "0:00");
  EXPECT_FALSE(CRVNCommon::GetFormattedTimeInterval(1e300).empty());
}

TEST(CRVNCommonTest, TimeIntervalsParseFromThreeIntegers) {
  const std::pair<const char*, double> cases[] = {
      {"1:02:03", 3723},      {"01:02:03.500", 3723}, {" 0 : 1 : 5", 65}, {"10:00:00", 36000},
      {"02:03", 0},           {"", 0},                {"a:b:c", 0},       {"1:2:x", 0},
      {"-1:00:00", -3600},
  };
  for (const auto& [text, seconds] : cases)
    EXPECT_EQ(CRVNCommon::GetTimeIntervalFromFormattedString(text), seconds) << text;
}

TEST(CRVNCommonTest, DurationStrings) {
  EXPECT_EQ(CRVNCommon::DurationString(3725), "1:02:05");
  EXPECT_EQ(CRVNCommon::DurationString(65), "1:05");
  EXPECT_EQ(CRVNCommon::DurationString(5), "0:05");
  EXPECT_EQ(CRVNCommon::DurationString(65, true), "Duration: 1 min. 5 sec.");
  EXPECT_EQ(CRVNCommon::DurationString(3725, true), "Duration: 1 h. 2 min. 5 sec.");
  EXPECT_EQ(CRVNCommon::DurationString(5, true), "Duration: 5 sec.");
  EXPECT_EQ(CRVNCommon::DurationString(3600, true, "T "), "T 1 h. 0 min. 0 sec.");
  EXPECT_EQ(CRVNCommon::DurationString(65, false), "1:05");
}

TEST(CRVNCommonTest, HumanReadableSizesStepBy1024) {
  const struct {
    int64_t count;
    const char* unit;
    const char* text;
  } cases[] = {
      {1536, "B", "1.50KB"},        {100, "B", "100.00B"},           {1023, "B", "1023.00B"},
      {1024, "b", "1.00Kb"},        {1048576, "B", "1.00MB"},        {0, "B", "0.00B"},
      {-2048, "B", "-2048.00B"},    {INT64_MAX, "B", "8.00EB"},      {5LL << 40, "", "5.00T"},
  };
  for (const auto& c : cases) EXPECT_EQ(CRVNCommon::BitsBytesToHumanReadable(c.count, c.unit), c.text) << c.count;
}

TEST(CRVNCommonTest, DeviceNamesAndIdentifier) {
  EXPECT_FALSE(CRVNCommon::GetDeviceIdentifier().empty());
  const std::pair<const char*, const char*> cases[] = {
      {"iPhone1,1", "iPhone"}, {"iPhone4,1", "iPhone 4s"}, {"iPad2,2", "iPad 2"},
      {"iPad3,3", "iPad"},     {"iPod2,1", "iPod Touch (2nd generation)"}, {"i386", "iPhone Simulator"},
      {"x86_64", "x86_64"},    {"iPad3,4", "iPad3,4"},
  };
  for (const auto& [identifier, name] : cases) EXPECT_EQ(CRVNCommon::GetDeviceName(identifier), name);
  EXPECT_EQ(CRVNCommon::GetDeviceName(), CRVNCommon::GetDeviceIdentifier());
  EXPECT_EQ(CRVNCommon::GetShortDeviceName(), "iPad");
  EXPECT_FALSE(CRVNCommon::GetDeviceInfo());
}

TEST(CRVNCommonTest, ShortRendererNameIsTheCurrentDevicesNameUpToABlankColonOrSemicolon) {
  EXPECT_FALSE(CRVNCommon::GetShortRendererName());
  std::optional<std::string> current;
  CRVNCommon::setCurrentRendererNameProvider([&] { return current; });
  EXPECT_FALSE(CRVNCommon::GetShortRendererName());
  const std::pair<const char*, const char*> cases[] = {
      {"Living Room TV", "Living"}, {"Bravia:KD-55", "Bravia"}, {"LG;webOS", "LG"}, {"Chromecast", "Chromecast"},
      {" Leading", ""},
  };
  for (const auto& [name, shortName] : cases) {
    current = name;
    EXPECT_EQ(CRVNCommon::GetShortRendererName(), shortName) << name;
  }
  CRVNCommon::setCurrentRendererNameProvider(nullptr);
}

TEST(CRVNCommonTest, AlertsGoToTheHostUnlessItTakesThemItself) {
  CRVNCommon::showAlertWithType(1, "t", "m");  // no host: nothing happens
  const struct {
    std::optional<bool> showAnswer;
    bool answersAlert;
    size_t alerts;
  } cases[] = {{true, true, 0}, {false, true, 1}, {std::nullopt, true, 1}, {std::nullopt, false, 0}};
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingSink>(c.showAnswer, c.answersAlert);
    CRVNCommon::setHostAlertSink(sink);
    CRVNCommon::showAlertWithType(1, "Error occurred on device.", "Please retry", nullptr, "OK", {});
    CRVNCommon::showAlertWithType(1, "Den is no longer available", "", CRVNAlertSubject::lostDevice("uuid-den"));
    EXPECT_EQ(sink->shownTypes, (std::vector<int32_t>{1, 1}));
    ASSERT_EQ(sink->alerts.size(), 2 * c.alerts);
    if (c.alerts) {
      // What the alert is about travels with it.
      EXPECT_EQ(sink->alerts[0], "Error occurred on device.|Please retry|1|0 ");
      EXPECT_EQ(sink->alerts[1], "Den is no longer available||1|1 uuid-den");
    }
  }
  CRVNCommon::setHostAlertSink(nullptr);
}

TEST(CRVNCommonTest, DataContentsAreLoggedAfterThePrefixOrAsNullWhenNotUtf8) {
  testing::internal::CaptureStderr();
  CRVNCommon::logDataContents(Data{'G', 'E', 'T', ' ', '/'}, "REQUEST:");
  CRVNCommon::logDataContents(Data{0xff, 0xfe, 'x'}, "RESPONSE:");
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("[CRVNCommon:0x"), std::string::npos);
  // One line each: the line break after the prefix is written escaped.
  EXPECT_NE(logged.find("] REQUEST:\\nGET /"), std::string::npos) << logged;
  EXPECT_NE(logged.find("] RESPONSE:\\n(null)"), std::string::npos) << logged;
}

TEST(CRVNCommonTest, HtmlTemplatesComeFromTheResourcesAndTakeTheContentSafely) {
  {
    ResourceDir resources;
    EXPECT_FALSE(CRVNCommon::htmlStringForTemplateWithName("base"));
    EXPECT_FALSE(CRVNCommon::htmlWithContent("x"));
    resources.write("base.html", "<p>100%% %@ %d %s %@</p>");
    resources.write("bad.html", "\xff\xfe");
    EXPECT_EQ(CRVNCommon::htmlStringForTemplateWithName("base"), "<p>100%% %@ %d %s %@</p>");
    EXPECT_FALSE(CRVNCommon::htmlStringForTemplateWithName("bad"));
    // The content is placed once, verbatim, and never read as a format.
    EXPECT_EQ(CRVNCommon::htmlWithContent("50% %s"), "<p>100% 50% %s %d %s %@</p>");
  }
  // The template shipped with the program.
  const char* source = std::getenv("CRVN_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "CRVN_SOURCE_DIR is set by ctest";
  setenv("CRVN_RESOURCE_DIR", (std::string(source) + "/resources").c_str(), 1);
  auto shipped = CRVNCommon::htmlWithContent("<b>Hello</b>");
  unsetenv("CRVN_RESOURCE_DIR");
  ASSERT_TRUE(shipped);
  EXPECT_NE(shipped->find("<body>\n<b>Hello</b>\n</body>"), std::string::npos) << *shipped;
}

TEST(CRVNCommonTest, DocumentsDirectoryIsTheUsersDocumentsFolder) {
  test::TempHome home;
  EXPECT_EQ(CRVNCommon::GetAppDocumentsDirectory(), home.path() / "Documents");
  EXPECT_EQ(CRVNCommon::documentsDirectoryPath(), home.path() / "Documents");
}

TEST(CRVNCommonTest, QueryEncodingAndNullTests) {
  const std::pair<const char*, const char*> cases[] = {
      {"/media/My File.mp4", "/media/My%20File.mp4"},
      {"a=b&c?d", "a=b&c?d"},
      {"100%", "100%25"},
      {"caf\xc3\xa9#x", "caf%C3%A9%23x"},
      {"<>\"", "%3C%3E%22"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(CRVNURLQueryEncode(text), encoded);
  Value null;
  Value text("x");
  EXPECT_TRUE(CRVNIsNullOrNSNull(nullptr));
  EXPECT_TRUE(CRVNIsNullOrNSNull(&null));
  EXPECT_TRUE(CRVNIsNullOrNSNull(null));
  EXPECT_FALSE(CRVNIsNullOrNSNull(&text));
}
