#include "protocol/rpc/message.hpp"

#include <array>
#include <limits>

#include "protocol/json/describe.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"

namespace talvo::rpc {

namespace {

// Points each declared member of one shape at its value (null pointer when
// absent). Members are taken in text order; the object comes from the raw
// reader, so a repeated member is still visible here and fails the shape, as
// does anything but an object or an array, or an array longer than the shape.
template <std::size_t N>
bool collect(json::Value& v, const std::array<std::string_view, N>& names, std::array<json::Value*, N>& slots) {
  slots.fill(nullptr);
  if (v.is_object()) {
    for (auto& [key, value] : v.as_object()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (key != names[i]) continue;
        if (slots[i]) return false;
        slots[i] = &value;
        break;
      }
    }
    return true;
  }
  if (v.is_array()) {
    auto& items = v.as_array();
    if (items.size() > N) return false;
    for (std::size_t i = 0; i < items.size(); ++i) slots[i] = &items[i];
    return true;
  }
  return false;
}

bool version_fits(const json::Value* v) {
  return v && v->is_string() && v->as_string() == kJsonRpcVersionText;
}
// Unsigned integers below 2^64 are the only values held in the unsigned slot:
// negatives, fractions, exponents and larger numbers are held otherwise.
bool id_fits(const json::Value* v) { return v && v->is_uint(); }
bool text_fits(const json::Value* v) { return v && v->is_string(); }

// params and result keep the last of a repeated key, at every depth.
json::Value take_value(json::Value* v) {
  if (!v) return json::Value();
  json::Value out = std::move(*v);
  json::normalize(out);
  return out;
}

std::optional<RpcError> read_error_object(json::Value& v) {
  static constexpr std::array<std::string_view, 2> kNames{"code", "message"};
  std::array<json::Value*, 2> m;
  if (!collect(v, kNames, m)) return std::nullopt;
  json::Value* code = m[0];
  if (!code || !text_fits(m[1])) return std::nullopt;
  RpcError out;
  if (code->is_uint()) {
    if (code->as_uint() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    out.code = static_cast<int64_t>(code->as_uint());
  } else if (code->is_int()) {
    out.code = code->as_int();
  } else {
    return std::nullopt;
  }
  out.message = std::move(m[1]->as_string());
  return out;
}

std::optional<Request> read_request(json::Value& v) {
  static constexpr std::array<std::string_view, 4> kNames{"jsonrpc", "id", "method", "params"};
  std::array<json::Value*, 4> m;
  if (!collect(v, kNames, m)) return std::nullopt;
  if (!version_fits(m[0]) || !id_fits(m[1]) || !text_fits(m[2])) return std::nullopt;
  Request out;
  out.id = m[1]->as_uint();
  out.method = std::move(m[2]->as_string());
  out.params = take_value(m[3]);
  return out;
}

std::optional<Response> read_response(json::Value& v) {
  static constexpr std::array<std::string_view, 4> kNames{"jsonrpc", "id", "result", "error"};
  std::array<json::Value*, 4> m;
  if (!collect(v, kNames, m)) return std::nullopt;
  if (!version_fits(m[0]) || !id_fits(m[1])) return std::nullopt;
  Response out;
  out.id = m[1]->as_uint();
  if (m[3] && !m[3]->is_null()) {
    out.error = read_error_object(*m[3]);
    if (!out.error) return std::nullopt;
  }
  if (m[2] && !m[2]->is_null()) out.result = take_value(m[2]);
  return out;
}

std::optional<Notification> read_notification(json::Value& v) {
  static constexpr std::array<std::string_view, 3> kNames{"jsonrpc", "method", "params"};
  std::array<json::Value*, 3> m;
  if (!collect(v, kNames, m)) return std::nullopt;
  if (!version_fits(m[0]) || !text_fits(m[1])) return std::nullopt;
  Notification out;
  out.method = std::move(m[1]->as_string());
  out.params = take_value(m[2]);
  return out;
}

}  // namespace

Result<JsonRpcVersion> json_rpc_version_from_value(const json::Value& v) {
  if (!v.is_string()) return Error(json::invalid_type(json::describe(v), "a string"));
  if (v.as_string() != kJsonRpcVersionText) return Error(std::string(kJsonRpcVersionMessage));
  return JsonRpcVersion{};
}

Result<Message> parse_message(std::string_view line) {
  // Only JSON's own white space (space, tab, CR, LF) may stand around the
  // value; the reader refuses anything else after it as trailing characters.
  // Parsed once, keeping members in text order so that a repeated message
  // member can still be seen; the shapes are then tried on that one value.
  auto parsed = json::parse_raw(line);
  if (!parsed) return std::move(parsed).error();
  json::Value& v = *parsed;
  // Each shape reads without changing v until it is known to fit.
  if (auto request = read_request(v)) return Message(std::move(*request));
  if (auto response = read_response(v)) return Message(std::move(*response));
  if (auto notification = read_notification(v)) return Message(std::move(*notification));
  return Error(std::string(kNoVariantMessage));
}

Result<std::string> encode_request_line(uint64_t id, std::string_view method, const json::Value& params) {
  std::string out;
  out.reserve(128);
  out.append(R"({"jsonrpc":"2.0","id":)");
  json::write_uint(out, id);
  out.append(R"(,"method":)");
  json::write_string(out, method);
  if (!params.is_null()) {
    out.append(R"(,"params":)");
    json::write_value(out, params);
  }
  out.append("}\n");
  if (!json::is_valid_utf8(out)) return Error(std::string(kInvalidRequestTextMessage));
  return out;
}

Result<std::string> encode_response_line(const Response& response) {
  std::string out;
  out.reserve(128);
  out.append(R"({"jsonrpc":"2.0","id":)");
  json::write_uint(out, response.id);
  if (response.result || !response.error) {
    out.append(R"(,"result":)");
    json::write_value(out, response.result ? *response.result : json::Value());
  }
  if (response.error) {
    out.append(R"(,"error":{"code":)");
    json::write_int(out, response.error->code);
    out.append(R"(,"message":)");
    json::write_string(out, response.error->message);
    out.push_back('}');
  }
  out.append("}\n");
  if (!json::is_valid_utf8(out)) return Error(std::string(kInvalidMessageTextMessage));
  return out;
}

Result<std::string> encode_notification_line(std::string_view method, const json::Value& params) {
  std::string out;
  out.reserve(128);
  out.append(R"({"jsonrpc":"2.0","method":)");
  json::write_string(out, method);
  if (!params.is_null()) {
    out.append(R"(,"params":)");
    json::write_value(out, params);
  }
  out.append("}\n");
  if (!json::is_valid_utf8(out)) return Error(std::string(kInvalidMessageTextMessage));
  return out;
}

Result<std::string> encode_request_line(const Request& request) {
  return encode_request_line(request.id, request.method, request.params);
}

}  // namespace talvo::rpc
