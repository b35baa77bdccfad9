#pragma once

#include <optional>
#include <string>

namespace crvn {

// One tag line of an HLS playlist, as read.
class ManifestTag {
 public:
  virtual ~ManifestTag() = default;

  const std::optional<std::string>& tag() const { return tag_; }
  void setTag(std::optional<std::string> tag) { tag_ = std::move(tag); }
  virtual std::string stringValue() const { return tag_.value_or(""); }
  // Known tags are kept; a variant below 640 lines is not.
  bool isValid() const;

 private:
  std::optional<std::string> tag_;
};

}  // namespace crvn
