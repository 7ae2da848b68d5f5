// The watcher of the reading under way. Common to every stage.
#include "engine/common/Readingobserver.h"

namespace common {

ReadingObserver* gReadingObserver = nullptr;

}  // namespace common
