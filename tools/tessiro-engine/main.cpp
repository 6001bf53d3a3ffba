// tessiro-engine: runs one engine operation on one JSON request.
//
//   tessiro-engine OPERATION [FILE]
//
// Reads the request from FILE, or from standard input when FILE is absent or
// "-", and prints the reply as one line of JSON. Exit status: 0 for a reply,
// 1 for a failure (printed as {"error": text}), 2 for a usage error (printed
// on standard error).

#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "planning/vertical_sonority_analyzer.hpp"
#include "api/probes/runner.hpp"
#include "harmony_core/api.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/panic.hpp"
#include "tessiro/result.hpp"

namespace {

using tsr::json::Value;
using Reply = tsr::Result<Value>;

// ---- operations: request text in, reply value or failure text out ----

Reply run_probe(std::string_view request) {
  auto parsed = tsr::json::from_json_text<harmony_core::api::FnProbeRequest>(request);
  if (!parsed.ok()) return tsr::error("bad request JSON: " + parsed.error());
  auto answers = harmony_core::api::fn_probe(std::move(parsed).value());
  if (!answers.ok()) return std::move(answers).take_error();
  return Value(tsr::json::Array(std::move(answers).value()));
}

// Reads the request record, runs the engine operation, writes its response.
template <class Request, class Response>
Reply run_api(std::string_view text, tsr::Result<Response> (*operation)(const Request&)) {
  auto request = tsr::json::from_json_text<Request>(text);
  if (!request.ok()) return tsr::error("bad request JSON: " + request.error());
  auto response = operation(request.value());
  if (!response.ok()) return std::move(response).take_error();
  return tsr::json::write_record(response.value());
}

Reply run_generate(std::string_view request) { return run_api(request, &harmony_core::api::plan_generate); }
Reply run_pipeline(std::string_view request) { return run_api(request, &harmony_core::api::plan_pipeline); }
Reply run_skeleton(std::string_view request) { return run_api(request, &harmony_core::api::plan_tier1_skeleton); }
Reply run_sonority(std::string_view request) { return run_api(request, &harmony_core::api::plan_sonority_report); }

// Substitute chords for a planned chord: a PresetChordAlternativeInput in,
// the list of alternatives out.
Reply run_alternatives(std::string_view text) {
  namespace analyzer = harmony_core::engine::vertical_sonority_analyzer;
  auto request = tsr::json::from_json_text<analyzer::PresetChordAlternativeInput>(text);
  if (!request.ok()) return tsr::error("bad request JSON: " + request.error());
  if (!std::isfinite(request.value().tonicPitchClass)) return tsr::error("tonicPitchClass must be finite");
  return tsr::json::Codec<std::vector<analyzer::PresetChordAlternative>>::write(
      analyzer::suggest_preset_chord_alternatives(request.value()));
}

// The notation library answers with its own reply text; an error reply is a failure.
Reply run_notation(std::string_view request) {
  auto reply = tsr::json::parse(notation_core::dispatch(request));
  if (!reply.ok()) return std::move(reply).take_error();
  const Value& v = reply.value();
  if (v.is_object() && v.as_object().size() == 1 && v.as_object()[0].first == "error" &&
      v.as_object()[0].second.is_string())
    return tsr::error(v.as_object()[0].second.as_string());
  return reply;
}

struct Operation {
  std::string_view name;
  Reply (*run)(std::string_view request);
};

constexpr Operation kOperations[] = {
    {"probe", &run_probe},
    {"generate", &run_generate},
    {"pipeline", &run_pipeline},
    {"skeleton", &run_skeleton},
    {"sonority", &run_sonority},
    {"alternatives", &run_alternatives},
    {"notation", &run_notation},
};

// ---- process boundary ----

constexpr int kExitReply = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int usage_error(const std::string& reason) {
  std::string ops;
  for (const Operation& op : kOperations) {
    if (!ops.empty()) ops += "|";
    ops += op.name;
  }
  std::fprintf(stderr, "tessiro-engine: %s\nusage: tessiro-engine {%s} [FILE]  (FILE absent or - reads standard input)\n",
               reason.c_str(), ops.c_str());
  return kExitUsage;
}

const Operation* find_operation(std::string_view name) {
  for (const Operation& op : kOperations) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

// The whole content of the stream, or nothing when reading fails.
std::optional<std::string> read_all(std::FILE* in) {
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  if (std::ferror(in) != 0) return std::nullopt;
  return text;
}

std::optional<std::string> read_request(const char* path) {
  if (path == nullptr || std::string_view(path) == "-") return read_all(stdin);
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return std::nullopt;
  auto text = read_all(f);
  std::fclose(f);
  return text;
}

void print_line(const Value& v) {
  const std::string line = tsr::json::to_string(v) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int print_failure(const std::string& text) {
  Value reply = Value::object();
  reply.push_member("error", Value(text));
  print_line(reply);
  return kExitFailure;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage_error("no operation given");
  if (argc > 3) return usage_error("too many arguments");
  const Operation* op = find_operation(argv[1]);
  if (op == nullptr) return usage_error("unknown operation \"" + std::string(argv[1]) + "\"");
  const char* path = argc == 3 ? argv[2] : nullptr;
  const auto request = read_request(path);
  if (!request) return usage_error(path == nullptr ? "cannot read standard input"
                                                   : "cannot read \"" + std::string(path) + "\"");

  Reply reply = tsr::error("no reply");
  try {
    reply = op->run(*request);
  } catch (const tsr::Panic& p) {
    reply = tsr::error(p.what());
  } catch (const std::exception& e) {
    reply = tsr::error(e.what());
  } catch (...) {
    reply = tsr::error("unknown exception");
  }
  if (!reply.ok()) return print_failure(reply.error());
  print_line(reply.value());
  return kExitReply;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (...) {
    // Only reachable when building or writing the reply itself fails (out of
    // memory): answer with a fixed text that needs no allocation.
    std::fputs("{\"error\":\"internal error while writing the reply\"}\n", stdout);
    return kExitFailure;
  }
}
