// The data formats of option -z: from which block on the recording is read as BBC blocks,
// Atom blocks or a defined format such as 8E1. Data blocks stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/Noncopyable.h"

namespace DataBlockProcessing_ns {

class DataFormats : unspecified1_ns::noncopyable {
 public:
  virtual ~DataFormats() = default;
  virtual bool HasDataFormat(std::int16_t blockNumber) const = 0;
  virtual void AddDataFormat(std::int16_t blockNumber, const std::string& name) = 0;
  virtual void ApplyForNextBlock() = 0;
  virtual void ApplyIfChanged() = 0;
  virtual void ApplyDataFormat(std::int16_t blockNumber) = 0;
};
extern DataFormats* gDataFormats;
std::unique_ptr<DataFormats> CreateDataFormats();

}  // namespace DataBlockProcessing_ns
