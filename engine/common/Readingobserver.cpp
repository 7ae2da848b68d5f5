// The watcher of the reading under way. Common to every stage.
#include "engine/common/Readingobserver.h"

namespace Common_ns {

ReadingObserver* gReadingObserver = nullptr;

}  // namespace Common_ns
