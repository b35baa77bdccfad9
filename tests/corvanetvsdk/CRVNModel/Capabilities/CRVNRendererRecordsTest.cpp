#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityList.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererResponseTimeouts.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererSequences.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPActions.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererWorkarounds.h"
#include "corvanetvsdk/CRVNModel/Capabilities/RendererWorkaroundNames.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "tests/corvanetvsdk/CRVNModel/Capabilities/CapabilitiesTestSupport.h"

namespace crvn {
namespace {

using Words = std::vector<std::string>;
using A = CRVNRendererUPnPAction;
using S = CRVNTransportState;
using M = CRVNMediaType;

TEST(CRVNRendererCapabilityListTest, WordListsGiveTheirBits) {
  struct Case {
    const char* words;
    uint32_t bits;
  } cases[] = {
      {"SEEK", 14},
      {"SEEK,SEEK_PLAYING", 14},
      {"VOLUME, MUTE", 1},  // " MUTE" is no word
      {"VOLUME,MUTE,PAUSE,SEEK_PLAYING,SHOW_POSITION", 121},
      {"VOLUME,SEEK_TRANS,SEEK_PAUSED", 7},
      {"", 0},
      {"volume,BOGUS", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRVNRendererCapabilityList::capabilitiesForWords(c.words), c.bits) << c.words;
}

TEST(CRVNRendererCapabilityListTest, BuiltInSamsungSectionWhateverTheKeyOrder) {
  auto tables = test::standardTables();
  auto samsung = tables->rendererCapabilityLists.at("SamsungTV");
  Dict reversed;  // the same section, keys in the other order
  Value document(test::standardDocument());
  const Dict& section = *document["RendererCapabilities"]["SamsungTV"].asDict();
  std::vector<Dict::Entry> entries(section.begin(), section.end());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed.append(it->first, it->second);
  for (const CRVNRendererCapabilityList& list : {*samsung, CRVNRendererCapabilityList(reversed)}) {
    EXPECT_EQ(list.getCapabilitiesForMediaType(M::Video), 121);
    EXPECT_EQ(list.getCapabilitiesForMediaType(M::Audio), 121);
    EXPECT_EQ(list.getCapabilitiesForMediaType(M::AudioStream), 65);
    EXPECT_EQ(list.getCapabilitiesForMediaType(M::Photo), 0);
    EXPECT_EQ(list.getCapabilitiesForMediaType(M::VideoStream), 0);  // no section entry
    EXPECT_EQ(list.actionsList().size(), 4u);                        // "MaxVolume" is no entry
  }
  auto wdtv = tables->rendererCapabilityLists.at("WDTV");
  EXPECT_EQ(wdtv->getCapabilitiesForMediaType(M::AudioStream), 1);
  EXPECT_EQ(tables->rendererCapabilityLists.size(), 18u);
}

TEST(CRVNRendererSequencesTest, TransitionsOfTheBuiltInDocument) {
  auto tables = test::standardTables();
  const Words reset{"Stop", "Reset", "SetURI"}, standard{"SetURI"}, stop{"Stop", "SetURI"},
      plusPlay{"SetURI", "Play"};
  struct Case {
    const char* alias;
    M current;
    S state;
    M requested;
    Words expected;
  } cases[] = {
      {"XBMC", M::Photo, S::Playing, M::Photo, reset},
      {"XBMC", M::Photo, S::Stopped, M::Photo, reset},  // any state but paused reads "Playing"
      {"XBMC", M::Photo, S::Playing, M::Audio, standard},
      {"XBMC", M::Audio, S::Paused, M::Video, standard},
      {"XBMC", M::Audio, S::Paused, M::Audio, stop},
      {"XBMC", M::Unknown, S::Playing, M::Video, reset},  // "Playing" alone: the default
      {"PopcornHour", M::VideoStream, S::Paused, M::AudioStream, standard},
      {"PopcornHour", M::Photo, S::Playing, M::Video, stop},
      {"WDTV", M::Video, S::Playing, M::Photo, standard},
      {"WDTV", M::Video, S::Paused, M::Photo, stop},
      {"Proximus", M::Audio, S::Playing, M::Video, plusPlay},
      {"PhilipsTV", M::Video, S::Playing, M::Video, stop},
      {"PhilipsTV", M::Photo, S::Paused, M::Photo, standard},  // no "PausedImage": the default
      {"Rygel", M::Video, S::Playing, M::Video, stop},
  };
  for (const Case& c : cases) {
    auto sequence =
        tables->rendererSequenceLists.at(c.alias)->sequenceForTransition(c.current, c.state, c.requested);
    EXPECT_EQ(sequence, c.expected) << c.alias << " " << int(c.current) << " " << int(c.state) << " "
                                    << int(c.requested);
  }
  EXPECT_EQ(tables->rendererSequenceLists.size(), 21u);
}

TEST(CRVNRendererSequencesTest, DefaultAndResetSequences) {
  auto tables = test::standardTables();
  EXPECT_EQ(tables->rendererSequenceLists.at("LGDLNATV")->resetSequence(), (Words{"Stop", "SetURI"}));
  EXPECT_EQ(tables->rendererSequenceLists.at("XBMC")->resetSequence(), (Words{"Stop", "Reset", "SetURI"}));
  EXPECT_EQ(tables->rendererSequenceLists.at("Proximus")->defaultSequence(), (Words{"SetURI", "Play"}));
  CRVNRendererSequences empty(Dict{}, Dict{});
  EXPECT_FALSE(empty.defaultSequence());
  EXPECT_FALSE(empty.resetSequence());
  EXPECT_FALSE(empty.sequenceForTransition(M::Video, S::Playing, M::Video));
  CRVNRendererSequences unnamed(Dict{{"Default", "Nowhere"}}, Dict{{"Stop", Array{"Stop"}}});
  EXPECT_FALSE(unnamed.defaultSequence());
}

TEST(CRVNRendererSequencesTest, ItemsGiveTheirMediaTypes) {
  auto sequences = test::standardTables()->rendererSequenceLists.at("XBMC");
  CRVNMediaItem photo(std::string("p"), CRVNAppType::Generic, M::Photo);
  EXPECT_EQ(sequences->sequenceForTransitionFromMediaItem(&photo, S::Playing, &photo),
            (Words{"Stop", "Reset", "SetURI"}));
  EXPECT_EQ(sequences->sequenceForTransitionFromMediaItem(nullptr, S::Playing, &photo),
            (Words{"Stop", "Reset", "SetURI"}));
}

TEST(CRVNRendererResponseTimeoutsTest, StoredAndBuiltInTimeouts) {
  auto lg = test::standardTables()->actionResponseTimeouts.at("LGDLNATV");
  EXPECT_EQ(lg->timeoutForAction(A::ActionSeek), 60);
  EXPECT_EQ(lg->timeoutForAction(A::ActionPlay), 30);
  EXPECT_EQ(lg->timeoutForAction(A::ActionSetAVTransportURI), 60);
  EXPECT_EQ(lg->timeoutForAction(A::ActionGetVolume), 10);
  EXPECT_EQ(lg->seekResponseTimeout(), 60);
  EXPECT_EQ(lg->unknownResponseTimeout(), 15);

  CRVNRendererResponseTimeouts zero(Dict{{"ActionPlay", 0}, {"ActionStop", "nonsense"}});
  EXPECT_EQ(zero.timeoutForAction(A::ActionPlay), 10);
  EXPECT_EQ(zero.timeoutForAction(A::ActionStop), 10);
  EXPECT_EQ(zero.timeoutForAction(A::ActionSeek), 15);
  EXPECT_EQ(zero.timeoutForAction(A(20)), 10);
  EXPECT_EQ(zero.timeoutForAction(A::ActionUnknown), 15);
}

TEST(CRVNRendererUPnPActionsTest, NamesAndDefaultTimeouts) {
  EXPECT_EQ(CRVNRendererUPnPActions::nameForAction(A::ActionSeek), "ActionSeek");
  EXPECT_EQ(CRVNRendererUPnPActions::nameForAction(A::ActionSeek, std::string("REL_TIME")),
            "ActionSeek:REL_TIME");
  EXPECT_EQ(CRVNRendererUPnPActions::nameForAction(A::ActionUnknown), "ActionUnknown");
  EXPECT_EQ(CRVNRendererUPnPActions::nameForAction(A::ActionGetProtocolInfo), "ActionGetProtocolInfo");
  EXPECT_FALSE(CRVNRendererUPnPActions::nameForAction(A(14)));
  EXPECT_FALSE(CRVNRendererUPnPActions::nameForAction(A(-2)));
  struct Case {
    int action;
    double seconds;
  } cases[] = {{-1, 15}, {0, 15}, {4, 15}, {1, 10}, {13, 10}, {99, 10}, {-7, 10}};
  for (const Case& c : cases)
    EXPECT_EQ(CRVNRendererUPnPActions::defaultTimeoutForAction(A(c.action)), c.seconds) << c.action;
}

TEST(CRVNRendererWorkaroundsTest, EnabledNamesOfTheBuiltInDocument) {
  auto tables = test::standardTables();
  struct Case {
    const char* alias;
    const char* name;
    bool enabled;
  } cases[] = {
      {"WDTV", "VolumeZeroFail", true},
      {"PanasonicTV", "NoSemicolonInProtocolInfo", true},
      {"SharpTV", "DontStopWhenAlreadyStopped", true},
      {"Xbox360", "DisableShoutcast", true},
      {"SamsungTV", "AlternateContentFeaturesForMP4", true},
      {"SamsungTV", "NoHTTPS", false},
      {"LGDLNATV", "DelayAfterStoppingImage", true},
      {"LGDLNATV", "delayafterstoppingimage", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tables->rendererWorkaroundsLists.at(c.alias)->isWorkaroundEnabled(c.name), c.enabled)
        << c.alias << " " << c.name;
  EXPECT_EQ(tables->rendererWorkaroundsLists.size(), 16u);
  EXPECT_EQ(std::string(RendererWorkaroundNames.front()), "XBMCPictureDisplayBug");
  EXPECT_EQ(std::string(RendererWorkaroundNames.back()), "DelayAfterStoppingImage");
}

}  // namespace
}  // namespace crvn
