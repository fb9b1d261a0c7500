/*
 * Writes a project's data as JSON text and refuses it above the limit; exactly 16777216 bytes
 * still passes.
 */
#include "editor/project_data.hpp"

#include "editor/localized.hpp"
#include "protocol/json/writer.hpp"

namespace talvo::editor {

Result<std::string> project_data_json(const json::Value& data, std::string_view language) {
  std::string text = json::to_string(data);
  if (text.size() > kProjectDataMaxBytes) return Error(localized_message(language, "error.projectTooBig"));
  return text;
}

}  // namespace talvo::editor
