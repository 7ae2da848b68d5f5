// The component owner: one instance of every component of the engine, created in order when
// the engine library is loaded and destroyed in reverse order when it is unloaded. The global
// interface pointers point into it. Tests build a fresh owner of their own.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>

#include "engine/common/Globals.h"
#include "engine/common/Noncopyable.h"

namespace StartUpAndShutDown_ns {

/// What the outside world gives an engine (its edition, console and platform services); it
/// lives in common/, where every stage reads it.
using Globals_ns::CurrentSetup;
using Globals_ns::EngineSetup;

class Engine : Common_ns::noncopyable {
 public:
  /// Builds every component and sets the global pointers. Throws std::logic_error when
  /// another engine is alive.
  explicit Engine(const EngineSetup& setup);
  /// Clears the global pointers and destroys the components in reverse order.
  ~Engine();

 private:
  friend class TrialEngine;
  struct Components;
  EngineSetup setup_;
  std::unique_ptr<Components> components_;
};

/// A second, fresh set of the decoding components inside a live engine, for a trial reading of
/// the recording: while it lives the global pointers point into it, its console and LOG swallow
/// everything and its UEF file stays in memory; when it goes, the engine's own components are
/// in force again, untouched. The console control handler stays the engine's, so an
/// interruption during a trial reading stops the conversion as anywhere else.
class TrialEngine : Common_ns::noncopyable {
 public:
  /// The edition is the engine's own unless another is given (a recording from the Pellino
  /// edition's sound card is read again as the standard edition reads a file).
  explicit TrialEngine(std::optional<Globals_ns::Edition> edition = std::nullopt);
  ~TrialEngine();

 private:
  struct Silence;
  std::unique_ptr<Silence> silence_;
  const EngineSetup* outerSetup_;
  EngineSetup setup_;
  std::unique_ptr<Engine::Components> components_;
};

}  // namespace StartUpAndShutDown_ns
