// The console control handler: the engine's component that, for its lifetime, has the
// platform's handler of console control signals record them for the interruption check
// (engine/common/Interruption.h), and that tells the check when a conversion begins and ends.
// Engine frame.
#pragma once

#include <memory>

#include "engine/common/Noncopyable.h"

namespace StartUpAndShutDown_ns {

/// Installs the handler for SIGINT, SIGQUIT, SIGHUP and SIGTERM (on Windows the console control
/// events) when the engine is built (library load) and puts the earlier dispositions back when
/// it is destroyed (library unload), so that no handler is left pointing into an unloaded
/// library. A signal that is ignored when the engine is built (nohup, a background job of a
/// script) stays ignored.
class ConsoleControlHandler : Common_ns::noncopyable {
 public:
  virtual ~ConsoleControlHandler() = default;
  /// From now on a console control signal is recorded for the conversion's next safe point
  /// instead of ending the process. Called by the main program before initialisation.
  virtual void BeginConversion() = 0;
  /// The run is over and the process ends normally next, unloading the engine (which puts the
  /// console and the sound card back as they were). From now on a console control signal,
  /// and one recorded after the last safe point, changes nothing. Called by the main program at
  /// the end of every run.
  virtual void EndConversion() = 0;
};

extern ConsoleControlHandler* gConsoleControlHandler;

std::unique_ptr<ConsoleControlHandler> CreateConsoleControlHandler();

}  // namespace StartUpAndShutDown_ns
