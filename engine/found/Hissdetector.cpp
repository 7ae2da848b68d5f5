// The hiss detector: a small state machine over the order of gaps, security waves and carrier
// tones or blocks. Found stage.
#include "engine/found/Hissdetector.h"

#include <cstdint>

namespace FoundSequences_ns {

namespace {

class HissImplementation final : public Hiss {
 public:
  bool PossibleHiss() const override { return hissState == kHissFound; }
  void NoteCarrierOrBlock() override {
    if (hissState != kHissFound) {
      hissState = kCarrierOrBlock;
    }
  }
  void NoteGap() override {
    if (hissState != kHissFound) {
      hissState = hissState == kSecurityAfterGap ? kHissFound : kGapAfterCarrier;
    }
  }
  void NoteSecurityWaves() override {
    if (hissState == kRecordingStart || hissState == kGapAfterCarrier) {
      hissState = kSecurityAfterGap;
    }
  }

 private:
  // Security waves between two gaps, with no carrier tone or block around them, are most
  // likely hiss that happened to look like waves.
  enum State : std::uint8_t {
    kCarrierOrBlock = 0,
    kRecordingStart = 1,
    kGapAfterCarrier = 2,
    kSecurityAfterGap = 3,
    kHissFound = 4,  // final
  };
  std::uint8_t hissState = kRecordingStart;
};

}  // namespace

Hiss* gHiss = nullptr;
std::unique_ptr<Hiss> CreateHiss() {
  return std::make_unique<HissImplementation>();
}

}  // namespace FoundSequences_ns
