// Test support: pages opened in a real browser. Chromium runs headless, in a fresh profile
// folder, with everything that would reach the network or a desktop turned off; a test reads
// the page's document after its scripts ran, or a screenshot of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace TestSupport {

class HeadlessChromium {
 public:
  /// Finds the browser: KASPREL_CHROMIUM, else chromium or chromium-browser on the usual paths.
  HeadlessChromium();

  /// Empty when a browser was found; else why not, for a test's skip message.
  const std::string& Problem() const { return problem_; }
  /// Empty when the run shows that the browser started and served the page; else what it said
  /// (a browser that cannot start here is a reason to skip, not a failure of the page).
  static std::string StartProblem(const RunResult& run);

  /// The document of the page after its scripts ran, as Chromium serialises it.
  RunResult DumpDom(const std::filesystem::path& page) const;
  /// A screenshot of the page at the given window size, written to png.
  RunResult Screenshot(const std::filesystem::path& page, const std::filesystem::path& png,
                       int width, int height) const;

 private:
  RunResult Run(std::vector<std::string> arguments) const;

  std::filesystem::path program_;
  std::string problem_;
};

/// The text of the first element with this id in a serialised document, its character
/// references (&amp; &lt; &gt; &quot; &#39;) turned back into characters; nothing when there
/// is no such element.
std::optional<std::string> ElementText(const std::string& document, const std::string& id);

}  // namespace TestSupport
