#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlDocument.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMimeTypes.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNProtocolInfo.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

using Text = std::optional<std::string>;
constexpr const char* kCommon = CRVNMediaItemDLNA::kCommonDLNAExtensions;

std::string document(const std::string& objects) {
  return std::string(CRVNDidlDocument::kHeader) + objects + CRVNDidlDocument::kFooter;
}

TEST(CRVNMediaItemDLNATest, DLNAExtensionsForFilesAndTypes) {
  struct Case {
    const char* path;
    Text alias;
    std::string expected;
  } cases[] = {
      {"/m/film.mkv", std::nullopt, std::string("DLNA.ORG_OP=01;DLNA.ORG_CI=0;") + kCommon},
      {"/m/photo.JPG", std::nullopt, std::string("DLNA.ORG_PN=JPEG_LRG;") + kCommon},
      {"/m/file.xyz", std::nullopt, kCommon},
      {"/m/noextension", std::nullopt, kCommon},
      {"/m/clip.mp4", std::string("SamsungTV"),
       "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000"},
      {"/m/clip.mp4", std::string("LGDLNATV"),
       "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
       "01500000000000000000000000000000"},
      {"/m/a.l16", std::nullopt,
       "DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRVNMediaItemDLNA::dlnaExtensionsForFileAtPath(c.path, c.alias), c.expected) << c.path;
  EXPECT_EQ(CRVNMediaItemDLNA::dlnaExtensionsForContentType("VIDEO/MP4"),
            "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
            "01500000000000000000000000000000");
  EXPECT_EQ(CRVNMediaItemDLNA::dlnaExtensionsForContentType("text/x-odd"), kCommon);
  EXPECT_EQ(CRVNMediaItemDLNA::dlnaExtensionsForContentType("bad:type"), std::nullopt);  // five fields
}

TEST(CRVNMediaItemDLNATest, ContentTypesAndClassesOfFileNames) {
  struct Case {
    Text name;
    const char* type;
  } cases[] = {
      {"song.flac", "audio/flac"},
      {"live.ts", "video/vnd.dlna.mpeg-tts"},
      {"tune.m4a", "audio/mp4a-latm"},
      {"a.mkv", "video/x-matroska"},
      {"x.unknown", "application/octet-stream"},
      {std::nullopt, "application/octet-stream"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRVNMediaItemDLNA::contentTypeForFilename(c.name), c.type) << c.name.value_or("nil");
  EXPECT_EQ(CRVNMimeTypes::mimeTypeForFilename("tune.m4a"), "audio/mp4");
  EXPECT_EQ(CRVNMimeTypes::mimeTypeForFilename("x.L16M"), "audio/L16;rate=44100;channels=1");
  EXPECT_EQ(CRVNMimeTypes::UPnPClassForFilename("a.mp3"), "object.item.audioItem.musicTrack");
  EXPECT_EQ(CRVNMimeTypes::UPnPClassForFilename("a.m3u8"), "object.item.videoItem");
  EXPECT_EQ(CRVNMimeTypes::UPnPClassForFilename("a.png"), "object.item.imageItem.photo");
  EXPECT_EQ(CRVNMimeTypes::UPnPClassForFilename("a.pdf"), "object.item");

  CRVNMediaItem fromUri(std::string("http://h/path/stream.ts?token=1"), std::string("t"));
  EXPECT_EQ(CRVNMediaItemDLNA::guessedContentType(fromUri), "video/vnd.dlna.mpeg-tts");
  CRVNMediaItem named(std::string("http://h/play"), std::string("t"));
  named.setFilename("clip.mov");
  EXPECT_EQ(CRVNMediaItemDLNA::guessedContentType(named), "video/quicktime");
}

TEST(CRVNMediaItemDLNATest, ProtocolInfoTexts) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"http-get:*:video/mp4:DLNA.ORG_FLAGS=017;DLNA.ORG_OP=01;X=1;DLNA.ORG_PN=AVC",
       "http-get:*:video/mp4:DLNA.ORG_PN=AVC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=017;X=1"},
      {"http-get:*:audio/mpeg:*", "http-get:*:audio/mpeg:*"},
      {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRVNProtocolInfo::fromString(c.text)->toString(), c.written) << c.text;
  EXPECT_FALSE(CRVNProtocolInfo::fromString("http-get:*:video/mp4"));
  EXPECT_EQ(
      CRVNProtocolInfo::fromString("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN;DLNA.ORG_CI=1")->DLNA_PN(),
      "JPEG_TN");
}

TEST(CRVNMediaItemDLNATest, ContainersOfResources) {
  struct Case {
    Text contentType;
    const char* uri;
    const char* container;
  } cases[] = {
      {"video/mp4;codecs=avc1", "http://h/a.MP4?x=1", "mp4"},
      {"audio/mpeg", "http://h/a", "mp3"},
      {"video/quicktime", "http://h/a.mp4", "mp4"},
      {std::nullopt, "http://h/dir/a.mkv", "mkv"},
      {"", "http://h/", ""},
  };
  for (const Case& c : cases) {
    CRVNMediaItemResource resource;
    resource.setContentType(c.contentType);
    resource.setUri(c.uri);
    EXPECT_EQ(CRVNMediaItemDLNA::containerForResource(resource), c.container) << c.uri;
  }
}

TEST(CRVNMediaItemDLNATest, ItemsFromMetadata) {
  test::TempHome home;
  auto item = CRVNMediaItemDLNA::initWithMetadata(document(
      "<item id=\"corvanetv.mediatype.audio_a\\_b\" parentID=\"corvanetv.splash\" restricted=\"1\">"
      "<dc:title>T</dc:title><dc:creator></dc:creator><upnp:album>Al</upnp:album>"
      "<upnp:artist role=\"Performer\">Ar</upnp:artist><upnp:genre>G1</upnp:genre><upnp:genre>G2</upnp:genre>"
      "<upnp:author role=\"ServiceType\">LocalMediaServer</upnp:author><dc:date>2021-03-04</dc:date>"
      "<upnp:albumArtURI>http://h/art.jpg</upnp:albumArtURI>"
      "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01\" "
      "size=\"1234\">http://h/s.mp3</res>"
      "<upnp:class name=\"Music\">object.item.audioItem.musicTrack</upnp:class></item>"));
  EXPECT_EQ(item->objectID(), "a_b");
  EXPECT_EQ(item->mediaType(), CRVNMediaType::Audio);
  EXPECT_TRUE(item->isSplash());
  EXPECT_TRUE(item->restricted());
  EXPECT_EQ(item->creator(), "Al");  // an empty creator takes the album
  EXPECT_EQ(item->artist(), "Ar");
  EXPECT_EQ(item->genre(), "G1");
  EXPECT_EQ(item->iconUri(), "http://h/art.jpg");
  EXPECT_EQ(item->appType(), CRVNAppType::LocalMediaServer);
  EXPECT_TRUE(item->shareable());
  EXPECT_EQ(item->classFriendlyName(), "Music");
  ASSERT_TRUE(item->date());
  EXPECT_EQ(item->date()->time, std::chrono::sys_days(std::chrono::year(2021) / 3 / 4));
  auto resource = item->mediaItemResourceList().at(0);
  EXPECT_EQ(resource->size(), 1234);
  EXPECT_EQ(resource->duration(), 4294967295);
  EXPECT_EQ(resource->bitrate(), 4294967295);
  EXPECT_EQ(resource->DLNA_PN(), "MP3");
  EXPECT_EQ(resource->codec()->serverString(), "0/0/0");
  ASSERT_TRUE(item->didl());
  EXPECT_NE(item->didl()->find("<upnp:genre>G1</upnp:genre><upnp:genre>G2</upnp:genre>"), std::string::npos);
  EXPECT_EQ(CRVNMediaItemDLNA::initWithMetadata(*item->didl())->objectID(), "a_b");

  auto container = CRVNMediaItemDLNA::initWithMetadata(
      document("<container id=\"c1\" parentID=\"0\"><dc:title>Folder</dc:title>"
               "<upnp:class>object.container.storageFolder</upnp:class></container>"));
  EXPECT_TRUE(container->isContainer());
  EXPECT_EQ(container->mediaType(), CRVNMediaType::Container);
  EXPECT_EQ(container->objectID(), "c1");

  const Text broken[] = {std::nullopt, "",           "<DIDL-Lite",
                         "<other/>",   document(""), std::string(CRVNDidlDocument::kMaxDidlBytes + 1, ' ')};
  for (const Text& text : broken) {
    auto empty = CRVNMediaItemDLNA::initWithMetadata(text);
    EXPECT_EQ(empty->itemResourcesCount(), 0);
    EXPECT_FALSE(empty->objectID());
  }
}

TEST(CRVNMediaItemDLNATest, PhotosTakeTheirThumbnailAsIcon) {
  test::TempHome home;
  auto photo = CRVNMediaItemDLNA::initWithMetadata(
      document("<item id=\"p\" parentID=\"0\"><dc:title>P</dc:title>"
               "<res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG\">http://h/l.jpg</res>"
               "<res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN\">http://h/t.jpg</res>"
               "<upnp:class>object.item.imageItem.photo</upnp:class></item>"));
  EXPECT_EQ(photo->mediaType(), CRVNMediaType::Photo);
  EXPECT_EQ(photo->iconUri(), "http://h/t.jpg");
  auto single = CRVNMediaItemDLNA::initWithMetadata(document(
      "<item id=\"p\" parentID=\"0\"><res protocolInfo=\"http-get:*:image/png:*\">http://h/o.png</res>"
      "<upnp:class>object.item.imageItem</upnp:class></item>"));
  EXPECT_EQ(single->iconUri(), "http://h/o.png");
}

TEST(CRVNMediaItemDLNATest, YouTubeAddressesAreEscapedBeforeReading) {
  auto item = CRVNMediaItemDLNA::initWithMetadata(
      document("<item id=\"y\" parentID=\"0\"><upnp:author>YouTube</upnp:author>"
               "<res protocolInfo=\"http-get:*:video/mp4:*\">http://yt/v?a=1&b=2</res>"
               "<upnp:class>object.item.videoItem</upnp:class></item>"));
  EXPECT_EQ(item->mainResource()->uri(), "http://yt/v?a=1&b=2");
  EXPECT_EQ(item->mediaType(), CRVNMediaType::Video);
}

TEST(CRVNMediaItemDLNATest, MediaTypesFromClasses) {
  struct Case {
    const char* upnpClass;
    bool stream;
    CRVNMediaType type;
  } cases[] = {
      {"object.item.videoItem.movie", false, CRVNMediaType::Video},
      {"object.item.videoItem", true, CRVNMediaType::VideoStream},
      {"object.item.audioItem.musicTrack", true, CRVNMediaType::AudioStream},
      {"object.item.audioItem", false, CRVNMediaType::Audio},
      {"object.item.imageItem.photo", false, CRVNMediaType::Photo},
      {"object.container", false, CRVNMediaType::Container},
      {"object.item", false, CRVNMediaType::Unknown},
  };
  for (const Case& c : cases) {
    CRVNMediaItem item;
    item.setIsStream(c.stream);
    CRVNMediaItemDLNA::setMediaTypeFromUPnPClass(item, c.upnpClass);
    EXPECT_EQ(item.mediaType(), c.type) << c.upnpClass;
  }
}

}  // namespace
}  // namespace crvn
