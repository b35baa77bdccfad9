#pragma once

#include <string>
#include <utility>

#include "platform/values/Value.h"

namespace crvn {

// One HLS media segment held in memory: its bytes, its playing time, a key
// that identifies it, when it was made and whether it is the stream's first.
class HLSStraemDataContainer {
 public:
  // The key is a new UUID, the creation date the current date.
  HLSStraemDataContainer(Data data, double duration, bool initial);

  // A new UUID in its standard upper-case form; every call gives another.
  static std::string uuidString();

  bool initial() const { return _initial; }
  void setInitial(bool initial) { _initial = initial; }
  // Seconds.
  double duration() const { return _duration; }
  void setDuration(double duration) { _duration = duration; }
  const Data& theData() const { return _theData; }
  void setTheData(Data data) { _theData = std::move(data); }
  const std::string& key() const { return _key; }
  void setKey(std::string key) { _key = std::move(key); }
  const Date& createDate() const { return _createDate; }
  void setCreateDate(Date date) { _createDate = date; }

 private:
  bool _initial;
  double _duration;
  Data _theData;
  std::string _key;
  Date _createDate;
};

}  // namespace crvn
