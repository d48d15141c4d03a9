#pragma once
#include "http/loopback_transport.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace qk::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Reads one request from a connection and holds it to the connection's limits, counted in the
// bytes as they arrive. The parser is never shown a byte past a limit:
// - the header section (the request line, the field lines and the empty line that ends them)
//   together with the field lines of a chunked body's trailer section holds at most
//   `header_bytes` bytes and `header_fields` fields, else the read fails with
//   http::error::header_limit;
// - everything after the header section, a chunked body's size lines, extensions, line ends and
//   trailer section included, holds at most `body_bytes`, else the read fails with
//   http::error::body_limit.
// Also fails as Beast's reads do: on a malformed request, with end_of_stream when the client
// leaves between requests, with partial_message when it leaves within one, and with the
// stream's own error (its time-out, a reset).
class RequestReader {
 public:
  // `stream`, `buffer` and `limits` outlive the reader; `buffer` keeps what arrives after the
  // request for the next one.
  RequestReader(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, const ConnectionLimits& limits);
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Reads up to the end of the header section.
  boost::asio::awaitable<boost::system::error_code> read_header();
  // Reads the rest of the request, after a read_header() that succeeded.
  boost::asio::awaitable<boost::system::error_code> read_body();

  const RequestParser& parser() const { return parser_; }

 private:
  using Finished = bool (RequestParser::*)() const;

  boost::asio::awaitable<boost::system::error_code> parse_within(std::size_t budget, std::size_t& taken,
                                                                 Finished finished,
                                                                 boost::system::error_code over_budget);
  boost::asio::awaitable<boost::system::error_code> receive();
  void on_chunk_header(std::uint64_t size, boost::beast::string_view extensions);
  bool waits_for_trailer_section() const;
  std::size_t field_count() const;

  boost::beast::tcp_stream& stream_;
  boost::beast::flat_buffer& buffer_;
  const ConnectionLimits& limits_;
  RequestParser parser_;
  std::function<void(std::uint64_t, boost::beast::string_view, boost::system::error_code&)> chunk_header_;
  std::size_t header_bytes_ = 0;
  std::size_t body_bytes_ = 0;
  // The start of what the parser is being shown, while it parses.
  const char* shown_ = nullptr;
  // Where the trailer section begins, counted from the body's start, once the last chunk is parsed.
  std::optional<std::size_t> trailer_at_;
};

}  // namespace qk::http
