#pragma once

#include <memory>
#include <string>

#include "tests/support/TempHome.h"

namespace crvn::test {
class AccessibilitySession;
class AvahiSandbox;
class CastReceiverPeer;
class ChildProcess;
class PeerNamespace;
class Xvfb;
}  // namespace crvn::test

namespace crvn::bench {

// The real program mirroring its X display (1920x1080) to the Cast receiver
// stand-in, started as a user starts it: a press of "Start Mirroring". The
// stand-in is another host of the program's network (a peer namespace,
// announced through avahi); the stream's URL is the one of the stand-in's
// LOAD, which the television fetches from its own address.
class ProgramMirroring {
 public:
  ProgramMirroring();
  ~ProgramMirroring();
  ProgramMirroring(const ProgramMirroring&) = delete;
  ProgramMirroring& operator=(const ProgramMirroring&) = delete;

  // Starts everything and the mirroring; false with error() when that fails.
  bool start();
  const std::string& error() const { return error_; }
  // The URL of the stand-in's LOAD, the television's network namespace and the program's display (":N").
  const std::string& streamURL() const { return url_; }
  std::string televisionNamespace() const;
  std::string displayName() const;
  // Stops the mirroring with a second press and ends the program as Ctrl-C does.
  void stop();

 private:
  bool fail(const std::string& why);
  std::string logEnd() const;

  test::TempHome home_;
  std::unique_ptr<test::PeerNamespace> lan_;
  std::unique_ptr<test::AvahiSandbox> avahi_;
  std::unique_ptr<test::AccessibilitySession> accessibility_;
  std::unique_ptr<test::CastReceiverPeer> receiver_;
  std::unique_ptr<test::Xvfb> display_;
  std::unique_ptr<test::ChildProcess> program_;
  std::string url_, error_;
};

}  // namespace crvn::bench
