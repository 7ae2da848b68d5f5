// Test support: headless Chromium.
#include "tests/support/HeadlessChromium.h"

#include <cstdlib>
#include <system_error>

namespace TestSupport {

namespace {

// A page is opened from a file, in a profile of its own, with nothing running in the
// background: no updates, no sync, no first-run pages, no GPU process, no QUIC.
const std::vector<std::string> kQuietFlags = {"--headless",
                                              "--no-sandbox",
                                              "--disable-gpu",
                                              "--disable-quic",
                                              "--no-first-run",
                                              "--disable-background-networking",
                                              "--disable-component-update",
                                              "--disable-sync",
                                              "--hide-scrollbars",
                                              "--mute-audio"};

std::filesystem::path FindProgram() {
  // A non-empty KASPREL_CHROMIUM wins over the usual places and is returned without checking that
  // the file exists; an empty value counts as unset.
  if (const char* chosen = std::getenv("KASPREL_CHROMIUM"); chosen != nullptr && *chosen != 0) {
    return chosen;
  }
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    // The overload with an error code does not throw, so a path that cannot be examined is passed
    // over like a missing one.
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  // The empty path is the sign for "not found" that the constructor turns into problem_.
  return {};
}

std::string FileUrl(const std::filesystem::path& page) {
  return "file://" + std::filesystem::absolute(page).string();
}

}  // namespace

// A missing browser does not throw; it leaves a text in problem_.
HeadlessChromium::HeadlessChromium() : program_(FindProgram()) {
  if (program_.empty()) {
    problem_ = "no Chromium found (install Debian's chromium package, or set KASPREL_CHROMIUM)";
  }
}

std::string HeadlessChromium::StartProblem(const RunResult& run) {
  // An empty text means success. A run that timed out counts as failed even if its exit status is
  // 0.
  if (run.exitCode == 0 && !run.timedOut) return {};
  constexpr std::size_t kShownBytes = 600;
  return "Chromium did not start headless (exit status " + std::to_string(run.exitCode) +
         (run.timedOut ? ", timed out" : "") + "): " + run.standardError.substr(0, kShownBytes);
}

RunResult HeadlessChromium::DumpDom(const std::filesystem::path& page) const {
  // The budget is in milliseconds of virtual time: the page's timers are run forward up to 5
  // seconds before the DOM is printed, so content filled in by scripts can appear in it.
  return Run({"--virtual-time-budget=5000", "--dump-dom", FileUrl(page)});
}

RunResult HeadlessChromium::Screenshot(const std::filesystem::path& page,
                                       const std::filesystem::path& png, int width,
                                       int height) const {
  // Width and height go into one argument, so 800 and 600 become --window-size=800,600.
  return Run({"--virtual-time-budget=5000", "--screenshot=" + png.string(),
              "--window-size=" + std::to_string(width) + "," + std::to_string(height),
              FileUrl(page)});
}

RunResult HeadlessChromium::Run(std::vector<std::string> arguments) const {
  // A fresh profile every time: nothing from one page or run reaches the next.
  const TempDir profile;
  // Works on a copy, since kQuietFlags is shared by all runs. The caller's arguments are added
  // last, which keeps the page's URL at the end of the command line.
  std::vector<std::string> all = kQuietFlags;
  all.push_back("--user-data-dir=" + profile.Path().string());
  all.insert(all.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.timeout = std::chrono::milliseconds(60000);
  // Chromium wants a home and a runtime folder it can write to.
  options.environment = {{"HOME", profile.Path().string()},
                         {"XDG_CONFIG_HOME", profile.Path().string()},
                         {"XDG_CACHE_HOME", profile.Path().string()}};
  // The profile folder is a local of this method, so it stays in place until RunProgram has
  // returned.
  return RunProgram(program_, all, options);
}

// Searches the text instead of parsing HTML: it finds the first id="..." match, then takes what
// lies between the next '>' and the '<' after it. Text therefore stops at the first nested tag.
// For id "x", <p id="x">a &lt; b</p> gives "a < b"; a missing id or bracket gives nullopt, while
// an empty element gives an empty string.
std::optional<std::string> ElementText(const std::string& document, const std::string& id) {
  const std::size_t at = document.find("id=\"" + id + "\"");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = document.find('>', at);
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t end = document.find('<', begin + 1);
  if (end == std::string::npos) return std::nullopt;
  const std::string raw = document.substr(begin + 1, end - begin - 1);
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text += raw[i];
      continue;
    }
    const std::size_t semicolon = raw.find(';', i);
    const std::string name = raw.substr(i + 1, semicolon - i - 1);
    if (name == "amp") {
      text += '&';
    } else if (name == "lt") {
      text += '<';
    } else if (name == "gt") {
      text += '>';
    } else if (name == "quot") {
      text += '"';
    } else if (name == "#39") {
      text += '\'';
    } else if (name == "nbsp") {
      // A non-breaking space becomes a plain one, so expected texts can be written with ordinary
      // spaces.
      text += ' ';
    } else {
      // An entity not listed above is kept as written, with its '&' and ';': &copy; stays &copy;.
      text += raw.substr(i, semicolon - i + 1);
    }
    i = semicolon;
  }
  return text;
}

}  // namespace TestSupport
