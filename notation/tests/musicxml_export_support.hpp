#pragma once
// Helpers of the MusicXML writer tests: the "musicxml" operation with every
// document checked against the MusicXML 4.0 schema by xmllint, reading a
// document back with "read_musicxml", and finding bars and notes in the text.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "notation_core/dispatch.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace musicxml_test {

using tsr::json::Value;

// What xmllint prints for a command line, and whether it ended well.
inline bool run_xmllint(const std::string& files, std::string& output) {
  const std::string command = std::string("xmllint --noout --nonet --schema ") + TSR_MUSICXML_SCHEMA +
                              "/musicxml.xsd " + files + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    output = "cannot run xmllint";
    return false;
  }
  std::array<char, 512> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  output = "xmllint status " + std::to_string(status) + ": " + output;
  return false;
}

// Writes a document to a new temporary file; its path, or empty when none could be made.
inline std::string temporary_file(const std::string& xml) {
  char path[] = "/tmp/tessiro-musicxml-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  std::FILE* file = fdopen(fd, "w");
  std::fwrite(xml.data(), 1, xml.size(), file);
  std::fclose(file);
  return path;
}

// Runs xmllint against the schema; the empty text when the document is valid,
// else what xmllint said.
inline std::string schema_errors(const std::string& xml) {
  const std::string path = temporary_file(xml);
  if (path.empty()) return "cannot create a temporary file";
  std::string output;
  const bool valid = run_xmllint(path, output);
  std::remove(path.c_str());
  return valid ? "" : output;
}

// The same for many documents in one run of xmllint.
inline std::string schema_errors(const std::vector<std::string>& documents) {
  std::vector<std::string> paths;
  std::string files;
  for (const auto& xml : documents) {
    paths.push_back(temporary_file(xml));
    if (paths.back().empty()) return "cannot create a temporary file";
    files += " " + paths.back();
  }
  std::string output;
  const bool valid = documents.empty() || run_xmllint(files, output);
  for (const auto& p : paths) std::remove(p.c_str());
  return valid ? "" : output;
}

// The reply of a "musicxml" request; its document must pass the schema.
inline Value export_score(const std::string& request) {
  const std::string text = notation_core::dispatch(R"({"op": "musicxml", )" + request.substr(1));
  auto reply = tsr::json::parse(text);
  if (!reply.ok()) throw std::runtime_error(reply.error());
  const Value* xml = reply.value().find("xml");
  if (xml == nullptr) {
    ADD_FAILURE() << text;
    return reply.value();
  }
  EXPECT_EQ(schema_errors(xml->as_string()), "") << xml->as_string();
  return reply.value();
}

inline std::string xml_of(const std::string& request) {
  const Value reply = export_score(request);
  const Value* xml = reply.find("xml");
  return xml != nullptr ? xml->as_string() : "";
}

// The text of the measure with this number attribute.
inline std::string measure(const std::string& xml, const std::string& number) {
  const std::size_t from = xml.find("<measure number=\"" + number + "\"");
  if (from == std::string::npos) return "";
  return xml.substr(from, xml.find("</measure>", from) - from);
}

inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The note elements of a text, in order.
inline std::vector<std::string> notes_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find("<note"); at != std::string::npos; at = text.find("<note", at + 1)) {
    if (text.compare(at, 11, "<notations>") == 0) continue;
    out.push_back(text.substr(at, text.find("</note>", at) - at));
  }
  return out;
}

inline Value read_back(const std::string& xml) {
  Value request = Value::object();
  request.push_member("op", Value("read_musicxml"));
  request.push_member("text", Value(xml));
  auto reply = tsr::json::parse(notation_core::dispatch(tsr::json::to_string(request)));
  if (!reply.ok()) throw std::runtime_error(reply.error());
  return reply.value();
}

}  // namespace musicxml_test
