#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlRenderer.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

namespace fs = std::filesystem;

class FakeRenderer : public CRVNDidlRenderer {
 public:
  FakeRenderer(std::optional<std::string> alias, std::vector<std::string> workarounds)
      : _device(std::make_shared<CRVNRendererDevice>()), _workarounds(std::move(workarounds)) {
    _device->setAlias(std::move(alias));
  }
  bool isWorkaroundEnabled(std::string_view name) const override {
    return std::find(_workarounds.begin(), _workarounds.end(), name) != _workarounds.end();
  }
  std::shared_ptr<CRVNRendererDevice> rendererDevice() const override { return _device; }

 private:
  std::shared_ptr<CRVNRendererDevice> _device;
  std::vector<std::string> _workarounds;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string golden(const std::string& name) {
  const char* source = std::getenv("CRVN_SOURCE_DIR");
  std::string text = source ? readFile(fs::path(source) / "tests/corvanetvsdk/CRVNModel/golden" / name) : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// xmllint accepts the document, when xmllint is installed.
void expectWellFormed(const std::string& didl) {
  test::TempDir dir;
  fs::path file = dir.path() / "didl.xml";
  std::ofstream(file) << didl;
  int status = test::runCommand({"xmllint", "--noout", file.string()});
  if (status != -1) {
    EXPECT_EQ(status, 0) << didl;
  }
}

std::shared_ptr<CRVNMediaItem> videoItem() {
  auto item = std::make_shared<CRVNMediaItem>(std::string("http://10.0.0.2:8080/media/movie.mp4?a=1&b=2"),
                                              std::string("Movie & <Friends>"), 95);
  item->setObjectID("my_id");
  item->setMediaType(CRVNMediaType::Video);
  item->mainResource()->setContentType("video/mp4");
  return item;
}

std::shared_ptr<CRVNMediaItem> audioItem() {
  auto item = std::make_shared<CRVNMediaItem>(std::string("http://10.0.0.2:8080/media/song.mp3"),
                                              std::string("Song"));
  item->setObjectID("42");
  item->setParentID("7");
  item->setMediaType(CRVNMediaType::Audio);
  item->setCreator("Band 'B'");
  item->setAlbum("Album");
  item->setGenre("Rock");
  item->setIconUri("http://10.0.0.2:8080/art.jpg");
  item->setRestricted(true);
  item->mainResource()->setContentType("audio/mpeg");
  item->mainResource()->setDuration(200);
  return item;
}

std::shared_ptr<CRVNMediaItem> photoItem() {
  auto item =
      std::make_shared<CRVNMediaItem>(std::string("http://10.0.0.2:8080/p/photo.jpg"), std::string("Photo"));
  item->setObjectID("p1");
  item->setMediaType(CRVNMediaType::Photo);
  item->setAppType(CRVNAppType::Flickr);
  item->mainResource()->setContentType("image/jpeg");
  item->mainResource()->setDLNA_PN("DLNA.ORG_CI=0;DLNA.ORG_PN=JPEG_SM;");
  return item;
}

TEST(CRVNDidlWriterTest, DocumentsMatchTheirGoldenTexts) {
  FakeRenderer plain(std::string("SamsungTV"), {});
  FakeRenderer panasonic(std::string("PanasonicTV"), {"NoSemicolonInProtocolInfo"});
  struct Case {
    std::shared_ptr<CRVNMediaItem> item;
    const CRVNDidlRenderer* renderer;
    const char* golden;
  } cases[] = {
      {videoItem(), &plain, "didl_video.xml"},
      {audioItem(), nullptr, "didl_audio.xml"},
      {photoItem(), &panasonic, "didl_photo_panasonic.xml"},
  };
  for (const Case& c : cases) {
    std::string didl = CRVNDidlWriter::getDidlForURI(*c.item, c.item->uri(), c.renderer);
    EXPECT_EQ(didl, golden(c.golden)) << c.golden;
    EXPECT_EQ(c.item->didl(), didl);
    expectWellFormed(didl);
  }
}

TEST(CRVNDidlWriterTest, EdgeCases) {
  FakeRenderer unescape(std::nullopt, {"UnescapeURLInDidl"});
  FakeRenderer tcl(std::string("TCLTV"), {});
  FakeRenderer panasonic(std::string("PanasonicTV"), {});

  auto video = videoItem();
  EXPECT_NE(CRVNDidlWriter::getDidlForURI(*video, video->uri(), &unescape)
                .find(">http://10.0.0.2:8080/media/movie.mp4?a=1&amp;b=2</res>"),
            std::string::npos);

  auto zero = videoItem();
  zero->mainResource()->setDuration(0);
  EXPECT_NE(CRVNDidlWriter::getDidlForURI(*zero, zero->uri(), &tcl).find("<res duration=\"3:00:00.000\""),
            std::string::npos);
  EXPECT_EQ(CRVNDidlWriter::getDidlForURI(*zero, zero->uri(), nullptr).find("duration="), std::string::npos);
  zero->mainResource()->setDuration(4294967295);
  EXPECT_EQ(CRVNDidlWriter::getDidlForURI(*zero, zero->uri(), nullptr).find("duration="), std::string::npos);
  EXPECT_NE(CRVNDidlWriter::getDidlForURI(*video, video->uri(), &tcl).find("duration=\"0:01:35.000\""),
            std::string::npos);

  auto photo = photoItem();
  photo->mainResource()->setDuration(30);
  EXPECT_NE(CRVNDidlWriter::getDidlForURI(*photo, photo->uri(), &panasonic).find("duration=\"23:00:00.000\""),
            std::string::npos);

  auto emptyCreator = std::make_shared<CRVNMediaItem>(std::string("http://h/a.mp3"), std::string("t"));
  emptyCreator->setCreator("");
  std::string didl = CRVNDidlWriter::getDidlForURI(*emptyCreator, emptyCreator->uri(), nullptr);
  EXPECT_NE(didl.find("<dc:creator>Unknown</dc:creator><upnp:artist></upnp:artist>"), std::string::npos);

  auto neither = std::make_shared<CRVNMediaItem>(std::string("http://h/clip.mp4"), std::nullopt);
  didl = CRVNDidlWriter::getDidlForURI(*neither, neither->uri(), nullptr);
  EXPECT_EQ(didl.find("dc:creator"), std::string::npos);
  EXPECT_EQ(didl.find("upnp:artist"), std::string::npos);
  EXPECT_NE(didl.find("<dc:title></dc:title>"), std::string::npos);
  // Media type 0 without class: the id is formed first, the type follows the file name's class.
  EXPECT_NE(didl.find("id=\"corvanetv.mediatype.unknown_(null)\""), std::string::npos);
  EXPECT_NE(didl.find("<upnp:class>object.item.videoItem</upnp:class>"), std::string::npos);
  EXPECT_EQ(neither->mediaType(), CRVNMediaType::Video);
  EXPECT_NE(didl.find("video/mp4:DLNA.ORG_PN=MPEG4_P2_SP_AAC;"), std::string::npos);  // from the file name

  auto local = videoItem();
  local->setAppType(CRVNAppType::LocalMediaServer);
  local->setDidl("<kept/>");
  EXPECT_EQ(CRVNDidlWriter::getDidlForURI(*local, std::string("http://other/"), &tcl), "<kept/>");
}

TEST(CRVNDidlWriterTest, GetDidlUsesTheCurrentRendererOnceAndUpdateRewrites) {
  auto tcl = std::make_shared<FakeRenderer>(std::string("TCLTV"), std::vector<std::string>{});
  int asked = 0;
  CRVNDidlWriter::setCurrentRendererSource([&]() -> std::shared_ptr<const CRVNDidlRenderer> {
    ++asked;
    return tcl;
  });
  auto item = videoItem();
  item->mainResource()->setDuration(0);
  std::string first = CRVNDidlWriter::getDidl(*item);
  EXPECT_NE(first.find("3:00:00.000"), std::string::npos);
  EXPECT_EQ(CRVNDidlWriter::getDidl(*item), first);
  EXPECT_EQ(asked, 1);
  item->setTitle("Renamed");
  EXPECT_NE(CRVNDidlWriter::updateDidl(*item).find("<dc:title>Renamed</dc:title>"), std::string::npos);
  EXPECT_EQ(asked, 2);
  CRVNDidlWriter::setCurrentRendererSource(nullptr);
}

TEST(CRVNDidlWriterTest, WrittenDocumentsReadBack) {
  auto item = videoItem();
  std::string didl = CRVNDidlWriter::getDidlForURI(*item, item->uri(), nullptr);
  auto read = CRVNMediaItemDLNA::initWithMetadata(didl);
  EXPECT_EQ(read->objectID(), "my_id");
  EXPECT_EQ(read->mediaType(), CRVNMediaType::Video);
  EXPECT_EQ(read->title(), "Movie & <Friends>");
  EXPECT_EQ(read->mainResource()->duration(), 95);
  EXPECT_EQ(read->mainResource()->contentType(), "video/mp4");
  EXPECT_EQ(read->mainResource()->DLNA_PN(), "MPEG4_P2_SP_AAC");
  EXPECT_EQ(read->mainResource()->uri(), "http://10.0.0.2:8080/media/movie.mp4?a=1&amp;amp;b=2");

  auto null = std::make_shared<CRVNMediaItem>(std::string("http://h/x.mp4"), std::string("x"));
  null->setMediaType(CRVNMediaType::Video);
  auto back = CRVNMediaItemDLNA::initWithMetadata(CRVNDidlWriter::getDidlForURI(*null, null->uri(), nullptr));
  EXPECT_EQ(back->objectID(), "(null)");
}

}  // namespace
}  // namespace crvn
