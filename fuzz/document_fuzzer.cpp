// Every input must end in a document or an error text, never in a crash, a hang or an exception
// (the sanitizers and libFuzzer catch those). A document that loads must come back unchanged
// after writing and reading it again, and an error must say where the reader stopped. An input
// that is not UTF-8 also serves as a text in memory: the writer must still produce a file that
// reads back, with U+FFFD for each bad sequence. (Valid text is covered by the round trip.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "document/document_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto document = qm::parse_document(bytes);
  if (document) {
    const auto again = qm::parse_document(qm::write_document(*document));
    if (!again || *again != *document) std::abort();
  } else if (document.error() != "stream did not contain valid UTF-8" &&
             document.error().find(" at line ") == std::string::npos) {
    std::abort();
  }

  if (!qm::is_valid_utf8(bytes)) {
    const qm::SaveData text{{}, std::string(bytes)};
    const auto written = qm::parse_document(qm::write_document(text));
    if (!written || written->composed_text != qm::to_valid_utf8(bytes)) std::abort();
  }
  return 0;
}
