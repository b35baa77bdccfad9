#pragma once

#include <QPushButton>
#include <functional>
#include <optional>

namespace crvn {

// The mirroring tab's start/stop button. A press does what the button said
// when it was pressed, not what it says once the press is handled: the
// window may relabel it meanwhile (the main thread busy with a start, a TV
// that plays at once). So a click is handed on with the face the button
// showed at its press; the second press of a double click counts as what
// the first was; a press made while the button is hidden (an accessibility
// client can press it) counts as none. An accessibility client's press acts
// at once, as a click does, not after Qt's animated press.
class StartStopButton final : public QPushButton {
  Q_OBJECT

 public:
  enum class Face { start, stop };

  explicit StartStopButton(QWidget* parent);

  // Shows the face: its title ("Start Mirroring", "Stop Mirroring") is also
  // its accessible name.
  void showFace(Face face);
  // Called on each click, with the face the button showed at its press.
  void setAction(std::function<void(Face)> action) { action_ = std::move(action); }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  Face face_ = Face::start;
  // The face at the last press; none when the button was hidden then.
  std::optional<Face> pressedFace_;
  bool secondPressOfDoubleClick_ = false;
  std::function<void(Face)> action_;
};

}  // namespace crvn
