// Feeds arbitrary bytes to the reader. Whatever parses must write back to a
// text that parses to the same value, and the record reader must never crash
// on it either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/writer.hpp"

namespace {

struct Probe {
  std::string name;
  std::uint32_t count = 0;
  std::optional<double> ratio;
  std::vector<std::string> tags;
};

}  // namespace

template <>
struct talvo::json::RecordSpec<Probe> {
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields = std::make_tuple(field("name", &Probe::name), field("count", &Probe::count),
                                                 field("ratio", &Probe::ratio), field("tags", &Probe::tags));
  static Probe defaults() { return {}; }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvo::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse(text);
  if (value) {
    const std::string written = to_string(*value);
    auto again = parse(written);
    if (!again || to_string(*again) != written) std::abort();
    (void)from_value<Probe>(*value);
  }
  (void)from_text<Probe>(text);
  return 0;
}
