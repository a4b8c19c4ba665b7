// Protocol events into a session, as a renderer sends them: one JSON event a
// line, one session for the whole run (as a long working day).
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/json.h"
#include "decision/weather_http.h"
#include "fuzz_support.h"
#include "view/event.h"
#include "shell/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvel;
  fuzz::Fixture& f = fuzz::fixture();
  static Session* session = [&f] {
    weather::setServiceHosts("http://127.0.0.1:9", "http://127.0.0.1:9");  // never the public services
    auto* s = new Session(*f.store, f.time());
    s->dispatch(Event::make("start"));
    return s;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto j = Json::parse(line); j && j->isObject()) session->dispatch(Event::fromJson(*j));
  }
  return 0;
}
