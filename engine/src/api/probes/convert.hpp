#pragma once
// The probe contract and the shared converters between a probe's JSON
// argument array and the arguments of the engine operation it runs, and
// between the operation's result and JSON.
//
// A probe takes one JSON value, an array holding the operation's arguments
// in parameter order (optional ones present as null), and answers one JSON
// value or an error text. Argument and result forms are those of the record
// layer's codecs (tessiro/json/record.hpp).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::api {

using ProbeResult = tsr::Result<tsr::json::Value>;

// One probe: a plain function without captured state. It takes its input over.
using ProbeFn = ProbeResult (*)(tsr::json::Value input);

namespace detail {

inline std::string tuple_expectation(std::size_t n) { return "a tuple of size " + std::to_string(n); }

// Reads element I of the argument array into its slot; false (with the
// reader's message in `failure`) when it is missing or cannot be read.
template <std::size_t I, class Tuple>
bool read_argument(tsr::json::Array& elems, Tuple& out, std::optional<tsr::Error>& failure) {
  constexpr std::size_t n = std::tuple_size_v<Tuple>;
  if (I >= elems.size()) {
    failure = tsr::error("invalid length " + std::to_string(elems.size()) + ", expected " + tuple_expectation(n));
    return false;
  }
  using E = std::tuple_element_t<I, Tuple>;
  auto r = tsr::json::Codec<E>::read(elems[I]);
  if (!r.ok()) {
    failure = std::move(r).take_error();
    return false;
  }
  std::get<I>(out) = std::move(r).value();
  return true;
}

}  // namespace detail

// Reads a probe's argument array into the argument tuple. The elements are
// read in order and the first that cannot be read gives the error text; a
// short array fails with the length message at the first missing element,
// a long one with the message that fewer elements were expected.
template <class... Args>
tsr::Result<std::tuple<Args...>> de(tsr::json::Value input) {
  constexpr std::size_t n = sizeof...(Args);
  if (!input.is_array()) return tsr::json::type_error(input, detail::tuple_expectation(n));
  tsr::json::Array& elems = input.as_array();
  std::tuple<Args...> out;
  std::optional<tsr::Error> failure;
  const bool read = [&]<std::size_t... Is>(std::index_sequence<Is...>) {
    return (detail::read_argument<Is>(elems, out, failure) && ...);
  }(std::index_sequence_for<Args...>{});
  if (!read) return std::move(*failure);
  if (elems.size() > n)
    return tsr::error("invalid length " + std::to_string(elems.size()) + ", expected fewer elements in array");
  return out;
}

// Writes an operation's result as its JSON value (a non-finite number as null).
template <class T>
ProbeResult ser(const T& result) {
  return tsr::json::Codec<T>::write(result);
}

// Passes when every value is finite; otherwise fails at the first value that
// is not, naming the label, the value's index and the value.
tsr::Status assert_all_finite(std::string_view label, std::span<const double> values);

}  // namespace harmony_core::api
