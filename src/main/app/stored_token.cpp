/*
 * Finds a saved sign-in token, trying the credential store's answer first and the token file
 * second. load_stored_token receives the result of a store read that has already happened, or no
 * value when the store is not used. A secret ends the search at once, while the other results fall
 * through to read_token_file. A missing file comes back as None and an unreadable one as Error
 * with a text, so callers look at the outcome's kind instead of catching an exception.
 */
#include "main/app/stored_token.h"

#include "services/account/token_file.h"
#include "utils/debug_text.h"
#include "utils/diagnostic_line.h"
#include "utils/os_error_text.h"
#include "utils/unicode_text.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qk::app {

TokenOutcome read_token_file(const std::optional<std::string>& path, std::string_view key) {
  if (!path) return TokenOutcome::error("Failed to get token path");
  utils::print_out("[DEBUG] Looking for token at: " + utils::quoted_debug_text(*path));
  struct stat attributes {};
  // A stat failure for whatever reason counts as having no token, not as an error.
  if (::stat(path->c_str(), &attributes) != 0) {
    utils::print_out("[DEBUG] Token file not found");
    return TokenOutcome::none();
  }
  // Never waits for a FIFO or a device: opened without blocking, then only a regular file (a
  // link to one included) of at most kMaxTokenFileBytes is read.
  utils::UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return TokenOutcome::error("Failed to open file: " + utils::os_error_text(errno));
  // Asked again on the open descriptor, so the checks below describe the file that will be read
  // even if the path was replaced after the stat above.
  if (::fstat(file.get(), &attributes) != 0)
    return TokenOutcome::error("Failed to read token: " + utils::os_error_text(errno));
  if (S_ISDIR(attributes.st_mode)) return TokenOutcome::error("Failed to read token: " + utils::os_error_text(EISDIR));
  if (!S_ISREG(attributes.st_mode)) return TokenOutcome::error("Failed to read token: not a regular file");
  const std::string too_long = "Failed to read token: " + utils::os_error_text(EFBIG);
  // A file of exactly 1048576 bytes passes, one byte more is refused.
  if (static_cast<std::size_t>(attributes.st_size) > kMaxTokenFileBytes) return TokenOutcome::error(too_long);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return TokenOutcome::error("Failed to read token: " + utils::os_error_text(errno));
    }
    // The size check above saw only one moment, and a file can grow while it is read. Testing
    // before the append keeps `bytes` within the limit.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxTokenFileBytes) return TokenOutcome::error(too_long);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // XOR with the same key undoes itself, so this turns the stored bytes back into the token.
  bytes = services::account::xor_with_key(bytes, key);
  // The writer stores the token's UTF-8 bytes; anything else is a damaged or foreign file.
  if (!utils::is_valid_utf8(bytes)) return TokenOutcome::error("Failed to read token: stream did not contain valid UTF-8");
  utils::print_out("[DEBUG] Token loaded from file (decrypted), length: " + std::to_string(bytes.size()));
  // An empty file passes these checks and gives a Token outcome with empty text, not None.
  return TokenOutcome::token(std::move(bytes));
}

TokenOutcome load_stored_token(std::optional<SecretRead> user_token_entry, const std::optional<std::string>& token_path,
                               std::string_view key) {
  if (user_token_entry) {
    SecretRead& read = *user_token_entry;
    switch (read.kind) {
      case SecretRead::Kind::Secret:
        utils::print_out("[DEBUG] Token loaded from system keyring");
        return TokenOutcome::token(std::move(read.text));
      case SecretRead::Kind::NoEntry:
        break;
      case SecretRead::Kind::EntryFailed:
        utils::print_out("[WARN] Failed to create keyring entry: " + read.text + ", trying file");
        break;
      case SecretRead::Kind::ReadFailed:
        utils::print_out("[WARN] Failed to read from keyring: " + read.text + ", trying file");
        break;
    }
  }
  return read_token_file(token_path, key);
}

}  // namespace qk::app
