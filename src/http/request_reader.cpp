#include "http/request_reader.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace qk::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

RequestReader::RequestReader(beast::tcp_stream& stream, beast::flat_buffer& buffer, const ConnectionLimits& limits)
    : stream_(stream), buffer_(buffer), limits_(limits) {
  // The parser is shown no more of the header section than the limit, so its own check of the
  // same limit can only agree.
  parser_.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
  // A Content-Length over the limit is refused as soon as the header section is read.
  parser_.body_limit(limits.body_bytes);
  chunk_header_ = [this](std::uint64_t size, beast::string_view extensions, error_code&) {
    on_chunk_header(size, extensions);
  };
  parser_.on_chunk_header(chunk_header_);
}

net::awaitable<error_code> RequestReader::read_header() {
  parser_.eager(false);
  if (auto failed = co_await parse_within(limits_.header_bytes, header_bytes_, &RequestParser::is_header_done,
                                          bhttp::error::header_limit))
    co_return failed;
  co_return field_count() > limits_.header_fields ? bhttp::error::header_limit : error_code{};
}

net::awaitable<error_code> RequestReader::read_body() {
  parser_.eager(true);
  auto failed =
      co_await parse_within(limits_.body_bytes, body_bytes_, &RequestParser::is_done, bhttp::error::body_limit);
  if (failed == bhttp::error::buffer_overflow && waits_for_trailer_section()) co_return bhttp::error::header_limit;
  if (failed) co_return failed;
  // The trailer section's field lines, without the empty line that ends the body.
  const std::size_t trailer_bytes = trailer_at_ ? body_bytes_ - *trailer_at_ - 2 : 0;
  if (header_bytes_ + trailer_bytes > limits_.header_bytes || field_count() > limits_.header_fields)
    co_return bhttp::error::header_limit;
  co_return error_code{};
}

// Shows the parser what has arrived, at most `budget` bytes in all (counted in `taken`), until
// `finished` holds; answers `over_budget` once the parser needs more than the budget allows.
net::awaitable<error_code> RequestReader::parse_within(std::size_t budget, std::size_t& taken, Finished finished,
                                                       error_code over_budget) {
  while (!(parser_.*finished)()) {
    const std::size_t left = budget - taken;
    const std::size_t shown = std::min(buffer_.size(), left);
    if (shown > 0) {
      shown_ = static_cast<const char*>(buffer_.data().data());
      error_code failed;
      const std::size_t used = parser_.put(net::buffer(buffer_.data(), shown), failed);
      shown_ = nullptr;
      buffer_.consume(used);
      taken += used;
      if (failed && failed != bhttp::error::need_more) co_return failed;
      if ((parser_.*finished)()) break;
    }
    if (shown == left) co_return over_budget;
    if (auto failed = co_await receive()) co_return failed;
  }
  co_return error_code{};
}

net::awaitable<error_code> RequestReader::receive() {
  const std::size_t room = beast::read_size(buffer_, buffer_.max_size());
  if (room == 0) co_return bhttp::error::buffer_overflow;
  auto [failed, read] = co_await stream_.async_read_some(buffer_.prepare(room), net::as_tuple(net::use_awaitable));
  buffer_.commit(read);
  if (failed == net::error::eof)
    co_return parser_.got_some() ? bhttp::error::partial_message : bhttp::error::end_of_stream;
  co_return failed;
}

// The last chunk's line ends two bytes past its extensions; its trailer section follows.
void RequestReader::on_chunk_header(std::uint64_t size, beast::string_view extensions) {
  if (size == 0)
    trailer_at_ = body_bytes_ + static_cast<std::size_t>(extensions.data() + extensions.size() + 2 - shown_);
}

// Whether the bytes that fill the read buffer hold a whole chunk line: the parser takes any other
// chunk as soon as its line is complete, so it waits for the end of the last chunk's trailer
// section. The line end that closes the previous chunk's data, which they may begin with, is
// not one.
bool RequestReader::waits_for_trailer_section() const {
  const std::string_view pending(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  return parser_.chunked() && pending.find("\r\n", 1) != std::string_view::npos;
}

// The header section's fields, and the trailer section's once the body is read.
std::size_t RequestReader::field_count() const {
  return static_cast<std::size_t>(std::distance(parser_.get().begin(), parser_.get().end()));
}

}  // namespace qk::http
